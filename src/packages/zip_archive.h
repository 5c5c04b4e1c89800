// Reading a ZIP archive with minizip: open by path, list the entries, extract
// one entry to a file, close. Archives come from the network, so the reader
// refuses what a package never needs: archives beyond the caps, encrypted
// entries and symbolic links.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class NewFile;

// Packages are under 10 MB; these caps leave room and stop archive bombs.
inline constexpr std::uint64_t kMaxArchiveBytes = 64ull * 1024 * 1024;  // uncompressed, in total
inline constexpr std::size_t kMaxArchiveEntries = 1000;

struct ZipEntry {
  std::string name;        // as stored in the archive
  std::uint64_t size = 0;  // uncompressed size as the central directory gives it
  bool folder = false;
  bool link = false;  // a symbolic link (made on a Unix host)
  bool encrypted = false;
};

enum class ZipOpenResult { kOk, kUnreadable, kOverCap };

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens the archive and reads its central directory. An archive that is no
  // ZIP file, has a damaged directory or exceeds a cap is not opened.
  [[nodiscard]] ZipOpenResult Open(const std::string& path);
  void Close();

  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // Writes entry i to a temporary file beside dest and renames it to dest
  // (replacing a file of that name) only when all of it was read and its
  // checksum agrees; otherwise nothing is left behind. The folders on the
  // way must exist. Folders, links and encrypted entries are not extracted.
  [[nodiscard]] bool Extract(std::size_t index, const std::string& dest);

 private:
  // Copies the open entry into the new file; false on any failure.
  [[nodiscard]] bool CopyCurrentEntry(NewFile& out, std::uint64_t promised, std::uint64_t* written);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<ZipEntry> entries_;
};

}  // namespace velmora
