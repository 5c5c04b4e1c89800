// The work folder on Windows: the program's folder when it is a portable copy
// (a folder the user may write, not below Program Files or Windows),
// otherwise %LOCALAPPDATA%\velmora-updater. Windows has no counterpart of
// the Linux owner and mode checks: a folder below the user's profile carries
// the user's own access list, and a portable copy is where the user put it.
#include <shlobj.h>
#include <windows.h>

#include <optional>

#include "platform/file_kind_win.h"
#include "platform/path_join.h"
#include "platform/wide_text_win.h"
#include "platform/work_folder.h"

namespace velmora {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::string WithSeparator(std::string folder) {
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  return full;
}

std::wstring Environment(const wchar_t* name) {
  const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return {};
  std::wstring value(length, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), length));
  return value;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// Whether `folder` is `base` or lies below it (both full paths), ignoring case
// as the file system does.
bool IsBelow(std::wstring folder, std::wstring base) {
  while (!base.empty() && IsSeparator(base.back())) base.pop_back();
  if (base.empty() || folder.size() < base.size()) return false;
  if (CompareStringOrdinal(folder.c_str(), static_cast<int>(base.size()), base.c_str(),
                           static_cast<int>(base.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return folder.size() == base.size() || IsSeparator(folder[base.size()]);
}

// The folders of installed programs and of the system: a program there never
// writes beside itself, whoever runs it (an administrator could).
bool UnderSystemFolder(const std::wstring& folder) {
  const std::wstring bases[] = {
      KnownFolder(FOLDERID_ProgramFiles),    KnownFolder(FOLDERID_ProgramFilesX86),
      KnownFolder(FOLDERID_ProgramFilesX64), KnownFolder(FOLDERID_Windows),
      Environment(L"ProgramFiles"),          Environment(L"ProgramFiles(x86)"),
      Environment(L"ProgramW6432"),          Environment(L"SystemRoot")};
  for (const std::wstring& base : bases) {
    if (!base.empty() && IsBelow(folder, FullPath(base))) return true;
  }
  return false;
}

// Whether the user may create files in the folder: Windows answers that
// through the folder's access list, which only trying tells reliably.
bool CanCreateFilesIn(const std::wstring& folder) {
  std::wstring probe = folder;
  if (!IsSeparator(probe.back())) probe += L'\\';
  probe += L".velmora-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64());
  HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// Where a work folder that is itself a link (a junction, say) leads; any
// other folder as it is. The program's own folders in the work folder are
// told from links by what stands at their names: the work folder must not
// look like one of those links to whoever lists it.
std::wstring WithoutFinalLink(const std::wstring& folder) {
  const std::wstring name = Widen(WithoutTrailingSeparators(Narrow(folder)));
  if (KindOfName(name) != NameKind::kLink) return folder;
  HANDLE handle =
      CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return folder;
  std::wstring target(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= target.size()) {
    target.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (length == 0 || length >= target.size()) return folder;
  target.resize(length);
  // The answer carries the long-path prefix: \\?\C:\... or \\?\UNC\server\...
  if (target.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + target.substr(8);
  if (target.rfind(L"\\\\?\\", 0) == 0) return target.substr(4);
  return target;
}

// Creates the folder and the missing folders above it.
bool MakeFolder(const std::wstring& folder, std::string* why) {
  if (KindOfName(folder) == NameKind::kMissing) {
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) {
      if (why) *why = SystemMessage(static_cast<DWORD>(result));
      return false;
    }
  }
  auto is_private = IsPrivateFolder(Narrow(folder));
  if (!is_private && why) *why = std::move(is_private.error());
  return is_private.has_value();
}

std::string DecideDefault(std::string* error) {
  const std::string exe_folder = ExecutableFolder();
  if (IsPortableFolder(exe_folder)) return exe_folder;
  std::wstring base = Environment(L"LOCALAPPDATA");
  if (base.empty()) base = KnownFolder(FOLDERID_LocalAppData);
  if (base.empty()) {
    if (error) *error = "no work folder: LOCALAPPDATA is not set; give one with --work-dir DIR";
    return {};
  }
  if (!IsSeparator(base.back())) base += L'\\';
  const std::wstring folder = base + L"velmora-updater";
  std::string why;
  if (!MakeFolder(folder, &why) || !CanCreateFilesIn(folder)) {
    if (error) {
      *error = "cannot use the work folder " + Narrow(folder) + ": " +
               (why.empty() ? "no files can be created in it" : why);
    }
    return {};
  }
  return WithSeparator(Narrow(WithoutFinalLink(folder)));
}

}  // namespace

std::string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".\\";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ".\\";
  return WithSeparator(Narrow(path.substr(0, slash)));
}

bool IsPortableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  const std::wstring full = FullPath(Widen(folder));
  if (full.empty() || UnderSystemFolder(full)) return false;
  return IsPrivateFolder(folder) && CanCreateFilesIn(full);
}

Result<void> IsPrivateFolder(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(Widen(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(SystemMessage(GetLastError()));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail("not a folder");
  return {};
}

Result<std::string> ResolveWorkFolder(const std::string& override_folder) {
  if (override_folder.empty()) {
    std::string why;
    const std::string folder = DecideDefault(&why);
    if (folder.empty()) {
      return Fail(why.empty() ? "no work folder could be found; give one with --work-dir DIR"
                              : why);
    }
    return folder;
  }
  const std::wstring full = FullPath(Widen(override_folder));
  std::string why;
  if (full.empty() || !MakeFolder(full, &why) || !CanCreateFilesIn(full)) {
    return Fail("cannot use the work folder " + override_folder + (why.empty() ? "" : ": " + why));
  }
  return WithSeparator(Narrow(WithoutFinalLink(full)));
}

}  // namespace velmora
