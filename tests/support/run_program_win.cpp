// Running a program for the tests on Windows: CreateProcess with pipes, no
// shell. The command line is quoted the way the C runtime splits it again.
#include <windows.h>

#include <mutex>
#include <thread>

#include "platform/wide_text_win.h"
#include "support/test_support.h"

namespace velmora::testing {
namespace {

std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  return quoted + L"\"";
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  return full;
}

std::string Drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

// "NAME=value" entries as the block CreateProcess takes. A Windows program
// cannot start its sockets or its C runtime without SystemRoot, so it is
// passed on when the caller's list does not name it.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::wstring block;
  bool has_root = false;
  for (const std::string& entry : env) {
    has_root = has_root || _strnicmp(entry.c_str(), "SystemRoot=", 11) == 0;
    block += Widen(entry);
    block += L'\0';
  }
  if (!has_root) {
    wchar_t root[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      block += L"SystemRoot=" + std::wstring(root, length);
      block += L'\0';
    }
  }
  block += L'\0';
  return block;
}

// Held while inheritable handles exist in this process: a program started
// by another thread meanwhile would inherit them too, and keep the pipes of a
// program that has ended open until it ends itself.
std::mutex& InheritableHandles() {
  static std::mutex mutex;
  return mutex;
}

CommandResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>* env) {
  std::unique_lock handles(InheritableHandles());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return {};
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return {};
  }
  // Only the child's ends are inherited.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  const std::wstring path = FullPath(Widen(program));
  std::wstring command = Quoted(path);
  for (const std::string& arg : args) command += L" " + Quoted(Widen(arg));
  std::wstring environment = env ? EnvironmentBlock(*env) : std::wstring();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      env ? environment.data() : nullptr, nullptr, &startup, &process);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  handles.unlock();
  CommandResult result;
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    result.exit_code = 127;
    return result;
  }
  std::thread err_reader([&] { result.err = Drain(err_read); });
  result.out = Drain(out_read);
  err_reader.join();
  CloseHandle(out_read);
  CloseHandle(err_read);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return Run(program, args, nullptr);
}

CommandResult RunProgramWithEnv(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
  return Run(program, args, &env);
}

}  // namespace velmora::testing
