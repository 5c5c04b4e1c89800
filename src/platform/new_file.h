// Files the program writes are always made new: whatever lies at the name
// beforehand (a symbolic link in particular) is replaced, never followed, so
// a link planted in the work folder can never redirect a write elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace velmora {

// A file written under a temporary name beside its final one (created
// exclusively, readable by this user only) and renamed over the final name
// by Commit(). Until then the final name keeps what it held; a writer that is
// dropped uncommitted removes its temporary file.
class NewFile {
 public:
  // buffer_size: the stream buffer (0 for the C library's default).
  explicit NewFile(std::string path, std::size_t buffer_size = 0);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool ok() const { return file_ != nullptr && !failed_; }
  const std::string& path() const { return path_; }
  [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool Write(const void* data, std::size_t size);
  // Flushes, closes and renames; false (and nothing renamed) after any failure.
  [[nodiscard]] bool Commit();

 private:
  void Discard();

  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Opens `path` for writing as a new, empty file: a file or link already at the
// name is removed first (the link itself, not its target) and the new one is
// created exclusively. nullptr when that fails or a folder is in the way.
[[nodiscard]] std::FILE* CreateNewFile(const std::string& path);

// Removes the file or link at `path` as itself, never what a link points to;
// a read-only file goes too (Windows would keep it otherwise). False for a
// folder, and when nothing was there or it stays.
[[nodiscard]] bool RemoveFileOrLink(const std::string& path);

}  // namespace velmora
