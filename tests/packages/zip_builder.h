// Builds ZIP archives for the tests with minizip, entry by entry, including
// the kinds a package archive must never deliver (links, hostile names).
#pragma once

#include <minizip/zip.h>

#include <string>
#include <vector>

namespace velmora::testing {

struct ZipItem {
  std::string name;
  std::string content;
  bool link = false;  // a Unix symbolic link whose target is the content
};

// Writes the archive; false when minizip refused something.
inline bool WriteZip(const std::string& path, const std::vector<ZipItem>& items) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    uLong made_by = 20;
    if (item.link) {
      info.external_fa = 0120777ul << 16;
      made_by = (3ul << 8) | 20;  // made on Unix, so the mode bits count
    }
    ok = ok && zipOpenNewFileInZip4(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, item.content.data(),
                                   static_cast<unsigned>(item.content.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The archive's bytes, for serving it over HTTP.
inline std::string ZipBytes(const std::string& scratch_path, const std::vector<ZipItem>& items) {
  if (!WriteZip(scratch_path, items)) return {};
  std::FILE* file = std::fopen(scratch_path.c_str(), "rb");
  std::string bytes;
  char buffer[4096];
  size_t n;
  while (file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  if (file) std::fclose(file);
  std::remove(scratch_path.c_str());
  return bytes;
}

}  // namespace velmora::testing
