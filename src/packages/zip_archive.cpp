/*
 * Reads an archive's central directory into two parallel lists, the entries callers see and the
 * positions minizip needs to return to them, and later unpacks single entries by index. Extract
 * works only after a successful Open, and a Close or another Open makes earlier indices
 * meaningless. The size cap is applied twice: to the sizes the directory declares and to the bytes
 * that really come out of decompression.
 */
#include "packages/zip_archive.h"

#include <minizip/unzip.h>

#include "platform/new_file.h"

namespace velmora {
namespace {

constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kUnixTypeMask = 0170000;
constexpr unsigned long kUnixLink = 0120000;
constexpr unsigned long kUnixFolder = 0040000;
constexpr unsigned long kDosFolder = 0x10;

// The Unix file type sits in the upper 16 bits of external_fa and counts only when the high byte
// of version names a Unix host. With version 0x031E and external_fa 0xA1FF0000, 0xA1FF & 0170000
// gives 0120000, a link. A trailing slash or the DOS folder bit marks a folder whatever the host.
ZipEntry DescribeEntry(const unz_file_info64& info, std::string name) {
  ZipEntry entry;
  entry.size = info.uncompressed_size;
  entry.encrypted = (info.flag & 1u) != 0;
  const unsigned long unix_type = (info.external_fa >> 16) & kUnixTypeMask;
  const bool unix_host = (info.version >> 8) == kHostUnix;
  entry.link = unix_host && unix_type == kUnixLink;
  entry.folder = (!name.empty() && (name.back() == '/' || name.back() == '\\')) ||
                 (unix_host && unix_type == kUnixFolder) || (info.external_fa & kDosFolder) != 0;
  entry.name = std::move(name);
  return entry;
}

}  // namespace

struct ZipArchive::Impl {
  unzFile file = nullptr;
  std::vector<unz64_file_pos> positions;
  std::uint64_t extracted = 0;  // bytes written so far, against the total cap
};

ZipArchive::ZipArchive() : impl_(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() { Close(); }

void ZipArchive::Close() {
  // The null test lets Close run repeatedly, as the destructor, Open and a refused Open all call
  // it.
  if (impl_->file) unzClose(impl_->file);
  impl_->file = nullptr;
  impl_->positions.clear();
  impl_->extracted = 0;
  entries_.clear();
}

ZipOpenResult ZipArchive::Open(const std::string& path) {
  // Also resets the count of extracted bytes, so the cap applies to each opened archive
  // separately.
  Close();
  impl_->file = unzOpen64(path.c_str());
  if (!impl_->file) return ZipOpenResult::kUnreadable;
  // Refusals after this point go through here, so neither an open handle nor a half-filled entry
  // list remains.
  auto refuse = [this](ZipOpenResult why) {
    Close();
    return why;
  };
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(impl_->file, &global) != UNZ_OK) return refuse(ZipOpenResult::kUnreadable);
  if (global.number_entry > kMaxArchiveEntries) return refuse(ZipOpenResult::kOverCap);

  std::uint64_t total = 0;
  int status = unzGoToFirstFile(impl_->file);
  // The status tested at the top belongs to the previous move. The move past the last entry also
  // sets it, but the loop has ended by then and that status is not examined.
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    if (status != UNZ_OK) return refuse(ZipOpenResult::kUnreadable);
    unz_file_info64 info{};
    char name[1024];
    // A name of 1024 bytes or more would not fit the buffer with its terminator, so it is refused
    // instead of being listed cut short.
    if (unzGetCurrentFileInfo64(impl_->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.size_filename >= sizeof name) {
      return refuse(ZipOpenResult::kUnreadable);
    }
    unz64_file_pos position{};
    if (unzGetFilePos64(impl_->file, &position) != UNZ_OK) {
      return refuse(ZipOpenResult::kUnreadable);
    }
    total += info.uncompressed_size;
    // The single size is tested as well as the total because a declared size near 2^64 could wrap
    // the total round to a small number.
    if (info.uncompressed_size > kMaxArchiveBytes || total > kMaxArchiveBytes) {
      return refuse(ZipOpenResult::kOverCap);
    }
    entries_.push_back(DescribeEntry(info, std::string(name, info.size_filename)));
    // Pushed together with the entry, so that one index fits both lists; Extract relies on this.
    impl_->positions.push_back(position);
    status = unzGoToNextFile(impl_->file);
  }
  return ZipOpenResult::kOk;
}

bool ZipArchive::Extract(std::size_t index, const std::string& dest) {
  if (!impl_->file || index >= entries_.size()) return false;
  const ZipEntry& entry = entries_[index];
  if (entry.folder || entry.link || entry.encrypted) return false;
  if (unzGoToFilePos64(impl_->file, &impl_->positions[index]) != UNZ_OK) return false;
  if (unzOpenCurrentFile(impl_->file) != UNZ_OK) return false;

  // Written under a temporary name and put in place only when complete.
  NewFile out(dest, 64 * 1024);
  std::uint64_t written = 0;
  bool ok = CopyCurrentEntry(out, entry.size, &written);
  // Closing the entry checks the CRC once the whole entry has been read.
  if (unzCloseCurrentFile(impl_->file) != UNZ_OK) ok = false;
  // Too much data already ended the copy; this catches an entry that ended short of its declared
  // size.
  if (ok && written != entry.size) ok = false;
  if (!ok || !out.Commit()) return false;
  // Counted only after the commit, so a failed extraction uses up none of the cap. Extracting the
  // same entry twice counts twice.
  impl_->extracted += written;
  return true;
}

bool ZipArchive::CopyCurrentEntry(NewFile& out, std::uint64_t promised, std::uint64_t* written) {
  if (!out.ok()) return false;
  // The central directory's size is a promise: more data than promised, or
  // more than the caps allow, ends the entry as failed.
  char buffer[64 * 1024];
  for (;;) {
    const int n = unzReadCurrentFile(impl_->file, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    *written += static_cast<std::uint64_t>(n);
    // The limits are tested before Write, so a block that would exceed them never reaches the
    // file.
    if (*written > promised || impl_->extracted + *written > kMaxArchiveBytes ||
        !out.Write(buffer, static_cast<std::size_t>(n))) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora
