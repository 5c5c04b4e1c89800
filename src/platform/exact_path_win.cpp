// The extended form of a path: "\\?\" before the absolute path. The system
// hands such a path on without trimming or resolving any of its names.
#include <windows.h>

#include "platform/exact_path.h"
#include "platform/file_kind_win.h"
#include "platform/path_join.h"
#include "platform/wide_text_win.h"

namespace velmora {

std::string ExactPath(const std::string& path) {
  if (path.empty() || path.rfind("\\\\?\\", 0) == 0) return path;
  const std::wstring wide = Widen(path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
  // A device path ("\\.\") has no extended form.
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return Narrow(full);
  if (full.rfind(L"\\\\", 0) == 0) return "\\\\?\\UNC\\" + Narrow(full.substr(2));
  return "\\\\?\\" + Narrow(full);
}

bool RemoveEmptyFolder(const std::string& path) {
  const std::wstring wide = Widen(WithoutTrailingSeparators(path));
  // A link to a folder would be removed by RemoveDirectoryW as well.
  return KindOfName(wide) == NameKind::kFolder && RemoveDirectoryW(wide.c_str());
}

}  // namespace velmora
