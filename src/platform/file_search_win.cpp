// The file search on Windows, through the wide interfaces: names come back
// as UTF-8 whatever the system's code page, and links are told by their
// reparse tag (the C++ library's file status cannot tell them on Windows).
#include <windows.h>

#include <algorithm>

#include "platform/file_kind_win.h"
#include "platform/file_search.h"
#include "platform/path_join.h"
#include "platform/wide_text_win.h"

namespace velmora {
namespace {

EntryKind EntryKindOf(NameKind kind) {
  switch (kind) {
    case NameKind::kFile:
      return EntryKind::kFile;
    case NameKind::kFolder:
      return EntryKind::kFolder;
    case NameKind::kLink:
      return EntryKind::kLink;
    default:
      return EntryKind::kOther;
  }
}

}  // namespace

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  // "link\\" would name the link's target: the folder itself is looked at.
  if (folder.empty() || KindOfName(Widen(WithoutTrailingSeparators(folder))) != NameKind::kFolder) {
    return std::nullopt;
  }
  std::wstring pattern = Widen(folder);
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = Narrow(name);
    entry.path = JoinPath(folder, entry.name);
    entry.kind = EntryKindOf(KindOfFindData(data));
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<FolderEntry> FindFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::wstring wide = Widen(path);
  // Opening the name follows a link to its target, as the search should.
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) attributes = info.dwFileAttributes;
    CloseHandle(handle);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
    attributes = GetFileAttributesW(wide.c_str());  // there, but not to be opened (in use)
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring absolute(length, L'\0');
  absolute.resize(GetFullPathNameW(wide.c_str(), length, absolute.data(), nullptr));
  FolderEntry entry;
  entry.path = Narrow(absolute);
  const std::size_t slash = entry.path.find_last_of("/\\");
  entry.name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = EntryKind::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    entry.kind = EntryKind::kOther;
  } else {
    entry.kind = EntryKind::kFile;
  }
  return entry;
}

std::optional<EntryKind> EntryAt(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const NameKind kind = KindOfName(Widen(WithoutTrailingSeparators(path)));
  if (kind == NameKind::kMissing) return std::nullopt;
  return EntryKindOf(kind);
}

}  // namespace velmora
