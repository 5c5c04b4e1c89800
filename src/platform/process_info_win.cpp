/*
 * Names this machine and process through the Win32 API, and tells whether another process runs by
 * opening it and reading its exit code.
 */
#include <windows.h>

#include "platform/process_info.h"

namespace velmora {

std::string ThisMachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  std::string out;
  if (GetComputerNameA(name, &size)) {
    for (DWORD i = 0; i < size && out.size() < 40; ++i) {
      const char c = name[i];
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (plain) out += c;
    }
  }
  return out.empty() ? "host" : out;
}

long ThisProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool ProcessRunning(long pid) {
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Being refused access proves that the process exists.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so opening alone
  // proves nothing.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace velmora
