/*
 * Shared helpers for the engine tests: a device that can pause a write and report where writes
 * went, and builders for test data. A pause takes two threads: the test calls HoldNextWrite(),
 * another thread starts writing, WaitHeld() returns once that write is parked, and Release() lets
 * it go on. On the data side, Pattern() makes repeatable bytes, SignFirmware() stamps a model's
 * mark into an image, and BuildPackage() puts the parts behind a header.
 */
#include "device/protocol.h"
#include "engine/engine_fixture.h"

#include <algorithm>

namespace velmora::testing {
namespace {

// Bytes 2 to 5 of the command hold a block number, highest byte first. 00 02 00 0C is block
// 0x2000C, and times 0x400 that is address 0x08003000.
std::uint32_t AddressOf(std::span<const std::uint8_t, kCdbLength> cdb) {
  const std::uint32_t block = (std::uint32_t{cdb[2]} << 24) | (std::uint32_t{cdb[3]} << 16) |
                              (std::uint32_t{cdb[4]} << 8) | cdb[5];
  return block * kBlockSize;
}

// Grows the file as needed and never shrinks it; a gap before the part is filled with 0xFF. An
// empty part leaves the file as it is, even when its offset lies past the end.
void Put(std::vector<std::uint8_t>& file, std::uint32_t offset,
         const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return;
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), 0xFF);
  std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
}

// Lowest byte first: 0x3CF00 is stored as 00 CF 03 00. The four bytes must already exist in the
// file.
void Put32(std::vector<std::uint8_t>& file, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void FaultyDevice::HoldNextWrite() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void FaultyDevice::WaitHeld() {
  std::unique_lock lock(mutex_);
  gate_changed_.wait(lock, [this] { return held_; });
}

void FaultyDevice::Release() {
  std::lock_guard lock(mutex_);
  hold_ = false;
  gate_changed_.notify_all();
}

bool FaultyDevice::HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                                 std::span<std::uint8_t> buffer, DataDirection direction) {
  {
    std::unique_lock lock(mutex_);
    if (cdb[0] == kOpWriteBlock && hold_) {
      held_ = true;
      gate_changed_.notify_all();
      // Waiting gives up the mutex, so Release() can take it. The block around this ends the lock
      // before the command itself is handled.
      gate_changed_.wait(lock, [this] { return !hold_; });
    }
  }
  return VirtualDevice::HandleCommand(cdb, buffer, direction);
}

int FaultyDevice::WritesTo(std::uint8_t area, std::uint32_t address) const {
  int count = 0;
  for (const auto& record : Log()) {
    if (record.cdb[0] == kOpWriteBlock && record.cdb[1] == area && AddressOf(record.cdb) == address) {
      ++count;
    }
  }
  return count;
}

// In log order and with repeats: a block written three times is listed three times.
std::vector<std::uint32_t> FaultyDevice::WrittenAddresses(std::uint8_t area) const {
  std::vector<std::uint32_t> addresses;
  for (const auto& record : Log()) {
    if (record.cdb[0] == kOpWriteBlock && record.cdb[1] == area) addresses.push_back(AddressOf(record.cdb));
  }
  return addresses;
}

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(length);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The byte is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after very short
    // cycles.
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

void SignFirmware(std::vector<std::uint8_t>& firmware, int model) {
  // The vector starts at the image's first byte, so the image start is subtracted from the
  // signature's offset. An image too short to hold all eight bytes is left unsigned.
  const std::size_t at = FirmwareSignatureOffset(model) - FirmwareImageStart(model);
  if (firmware.size() < at + 8) return;
  const std::uint8_t sig[8] = {0xA4, 0x5B, 0x6D, static_cast<std::uint8_t>(model), 0, 2, 0, 1};
  std::copy(std::begin(sig), std::end(sig), firmware.begin() + at);
}

std::vector<std::uint8_t> BuildPackage(int model, const PackageParts& parts) {
  const ModelInfo& info = ModelFor(model);
  // A model 1 package is the bare firmware, with no header or other parts.
  if (model == 1) return parts.firmware;
  std::vector<std::uint8_t> file(kPackageHeaderSize, 0x00);
  Put32(file, 1, static_cast<std::uint32_t>(parts.firmware.size()));
  Put32(file, 5, static_cast<std::uint32_t>(parts.voice.size()));
  Put32(file, 9, static_cast<std::uint32_t>(parts.database.size()));
  // The signature size has two bytes, lowest first, where the other sizes have four: 0x2000
  // becomes 00 20.
  file[13] = static_cast<std::uint8_t>(parts.signature.size());
  file[14] = static_cast<std::uint8_t>(parts.signature.size() >> 8);
  Put(file, info.fw_package_offset, parts.firmware);
  Put(file, info.voice_package_offset, parts.voice);
  Put(file, info.db_package_offset, parts.database);
  Put(file, kSignaturePackageOffset, parts.signature);
  return file;
}

}  // namespace velmora::testing
