/*
 * Packs a device command into its 12-byte block and unpacks one again. Reads and writes share one
 * builder and differ in the opcode, and DecodeCdb checks a block against the same constants and
 * the same identify builder, so a layout change here reaches both directions.
 */
#include "device/protocol.h"

#include <algorithm>

#include "device/identify_answer.h"

namespace velmora {
namespace {

// Bytes 6..11 of a block command: a transfer of one block, nothing else set.
constexpr std::array<std::uint8_t, 6> kBlockCommandTail{0, 0, 0x01, 0, 0, 0};

Cdb BuildBlockCdb(std::uint8_t opcode, std::uint8_t area, std::uint32_t address) {
  // The block number goes out high byte first. Address 0x08000400 gives 0x20001, sent as 00 02 00
  // 01; the division drops an offset inside a block.
  const std::uint32_t block = address / kBlockSize;
  Cdb cdb{opcode,
          area,
          static_cast<std::uint8_t>(block >> 24),
          static_cast<std::uint8_t>(block >> 16),
          static_cast<std::uint8_t>(block >> 8),
          static_cast<std::uint8_t>(block)};
  std::copy(kBlockCommandTail.begin(), kBlockCommandTail.end(), cdb.begin() + 6);
  return cdb;
}

}  // namespace

Cdb BuildIdentifyCdb() { return Cdb{kOpIdentify, 0x00, 0x80, 0x00, 0x88, 0, 0, 0, 0, 0, 0, 0}; }

Cdb BuildReadCdb(std::uint8_t area, std::uint32_t address) {
  return BuildBlockCdb(kOpReadBlock, area, address);
}

Cdb BuildWriteCdb(std::uint8_t area, std::uint32_t address) {
  return BuildBlockCdb(kOpWriteBlock, area, address);
}

DecodedCommand DecodeCdb(std::span<const std::uint8_t, kCdbLength> cdb) {
  DecodedCommand command;
  switch (cdb[0]) {
    case kOpIdentify: {
      command.kind = CommandKind::kIdentify;
      const Cdb identify = BuildIdentifyCdb();
      // All 12 bytes must match, so area and block can stay 0 for an identify.
      command.well_formed = std::equal(cdb.begin(), cdb.end(), identify.begin());
      return command;
    }
    case kOpReadBlock:
      command.kind = CommandKind::kRead;
      break;
    case kOpWriteBlock:
      command.kind = CommandKind::kWrite;
      break;
    default:
      return command;
  }
  command.area = cdb[1];
  command.block = (std::uint32_t{cdb[2]} << 24) | (std::uint32_t{cdb[3]} << 16) |
                  (std::uint32_t{cdb[4]} << 8) | cdb[5];
  // DescribeCommand indexes its table of area names by this field and relies on the upper bound
  // checked here.
  command.well_formed = command.area <= AREA_SETTINGS &&
                        std::equal(kBlockCommandTail.begin(), kBlockCommandTail.end(),
                                   cdb.begin() + 6);
  return command;
}

int MinimumTransfer(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction) {
  if (direction == DataDirection::kIn && cdb[0] == kOpIdentify) return kIdentifyAnswerUsedLength;
  return kTransferLength;
}

}  // namespace velmora
