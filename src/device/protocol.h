// The device's wire protocol, in one place: the opcodes, the memory areas,
// how the three 12-byte command blocks are laid out, and how a block read is
// retried. The backends, the recording, the replay, the virtual device and the
// package tool all build and decode commands through this file.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "device/scsi_backend.h"

namespace velmora {

// Opcodes. Identify is an INQUIRY for the vendor page the device answers with
// its model and versions; read and write move one block of one memory area.
inline constexpr std::uint8_t kOpIdentify = 0x12;
inline constexpr std::uint8_t kOpReadBlock = 0xC8;
inline constexpr std::uint8_t kOpWriteBlock = 0xCA;

// Memory areas, the second byte of the read and write command blocks.
inline constexpr std::uint8_t AREA_FIRMWARE = 0;  // firmware memory from 0x08000000
inline constexpr std::uint8_t AREA_DATA = 1;      // data memory from 0
inline constexpr std::uint8_t AREA_SETTINGS = 2;  // menu settings block at 0x08080400

inline constexpr int kBlockSize = 1024;
// The highest block number whose byte address still fits 32 bits.
inline constexpr std::uint32_t kLastBlockNumber = 0x3FFFFF;

// A block read that fails is tried this often in all before its block is
// given up (the dumps, the backups' settings block, the menu job).
inline constexpr int kReadAttempts = 3;

using Cdb = std::array<std::uint8_t, kCdbLength>;

Cdb BuildIdentifyCdb();
Cdb BuildReadCdb(std::uint8_t area, std::uint32_t address);
Cdb BuildWriteCdb(std::uint8_t area, std::uint32_t address);

enum class CommandKind { kIdentify, kRead, kWrite, kOther };

// A command block as the device reads it. `well_formed` holds when the block
// has the fixed bytes the builders above give its kind and names a known area
// (an identify: exactly the identify block); anything else the device refuses.
// Whether the block number lies in the memory is the device's own question.
struct DecodedCommand {
  CommandKind kind = CommandKind::kOther;
  std::uint8_t area = 0;
  std::uint32_t block = 0;
  bool well_formed = false;
  std::uint32_t Address() const { return block * static_cast<std::uint32_t>(kBlockSize); }
};
DecodedCommand DecodeCdb(std::span<const std::uint8_t, kCdbLength> cdb);

// The shortest transfer that completes a command: an identify answer may be
// shorter than the transfer when the device honours its allocation length.
int MinimumTransfer(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction);

}  // namespace velmora
