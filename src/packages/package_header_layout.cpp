/*
 * Converts a package header between its raw bytes and the PackageHeader fields, low byte first:
 * three 32-bit lengths and one 16-bit length. Reading a file uses both directions: the caller's
 * header is encoded, overlaid with the file's bytes and decoded again. The lengths are passed on
 * without being checked against the file's size.
 */
#include "packages/package_header_layout.h"

#include <fstream>

namespace velmora {
namespace {

// Bytes 10 27 00 00 (hex) give 10000. Each byte is widened before its shift, so a high top byte
// can't run into a sign bit.
std::uint32_t Le32(const PackageHeaderBytes& b, std::uint32_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

void PutLe32(PackageHeaderBytes& b, std::uint32_t at, std::uint32_t value) {
  for (std::uint32_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

PackageHeader DecodePackageHeader(const PackageHeaderBytes& bytes) {
  PackageHeader header;
  header.dwFwLength = Le32(bytes, kHeaderFwLength);
  header.dwVoiceLength = Le32(bytes, kHeaderVoiceLength);
  header.dwDbLength = Le32(bytes, kHeaderDbLength);
  header.wSigLength =
      static_cast<std::uint16_t>(bytes[kHeaderSigLength] | bytes[kHeaderSigLength + 1] << 8);
  return header;
}

PackageHeaderBytes EncodePackageHeader(const PackageHeader& header) {
  PackageHeaderBytes bytes{};
  PutLe32(bytes, kHeaderFwLength, header.dwFwLength);
  PutLe32(bytes, kHeaderVoiceLength, header.dwVoiceLength);
  PutLe32(bytes, kHeaderDbLength, header.dwDbLength);
  bytes[kHeaderSigLength] = static_cast<std::uint8_t>(header.wSigLength);
  bytes[kHeaderSigLength + 1] = static_cast<std::uint8_t>(header.wSigLength >> 8);
  return bytes;
}

void ReadPackageHeader(const std::string& package_path, PackageHeader& header) {
  std::ifstream in(package_path, std::ios::binary);
  // A file that can't be opened leaves the caller's header as it was.
  if (!in) return;
  // Start from the bytes of the previous read so that a short file changes
  // only the fields it has.
  PackageHeaderBytes bytes = EncodePackageHeader(header);
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  header = DecodePackageHeader(bytes);
}

}  // namespace velmora
