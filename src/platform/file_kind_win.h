// What stands at a name on Windows, telling links from the files and folders
// they point to. Only symbolic links and junctions count as links: other
// reparse points (cloud placeholders, deduplicated files) are ordinary
// entries that the user keeps files in.
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

enum class NameKind { kMissing, kFile, kFolder, kLink, kOther };

inline bool IsLinkTag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

inline NameKind KindOfFindData(const WIN32_FIND_DATAW& data) {
  if (IsLinkTag(data.dwFileAttributes, data.dwReserved0)) return NameKind::kLink;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return NameKind::kFolder;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return NameKind::kOther;
  return NameKind::kFile;
}

// The entry itself, a link never followed.
inline NameKind KindOfName(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's root or a share cannot be searched for; it is a folder when it has attributes.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return NameKind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NameKind::kFolder : NameKind::kFile;
  }
  FindClose(find);
  return KindOfFindData(data);
}

}  // namespace velmora
