#include "engine/block_loop.h"

#include <algorithm>
#include <array>

#include "device/scsi_device.h"
#include "res/texts.h"

namespace velmora {
namespace {

using Block = std::array<std::uint8_t, kBlockSize>;

std::uint32_t FillFromFile(std::istream& file, Block& block, std::uint8_t fill) {
  block.fill(fill);
  if (!file) return 0;
  file.read(reinterpret_cast<char*>(block.data()), kBlockSize);
  return static_cast<std::uint32_t>(file.gcount());
}

struct BlockOutcome {
  bool equal = false;
  bool read_ok = false;
  bool gave_up = false;
};

// Writes one block and reads it back until it is equal, the read fails, or
// the bound is reached. With the first-block rule a single attempt decides.
BlockOutcome WriteAndCheck(CScsiDevice& device, const Block& out, std::uint8_t area,
                           std::uint32_t address, bool single_attempt, int& writes_sent) {
  Block in;
  BlockOutcome outcome;
  for (int writes = 1;; ++writes) {
    (void)device.WriteBlock(out, area, address);  // the read-back decides
    ++writes_sent;
    in.fill(0x00);
    outcome.read_ok = device.ReadBlock(in, area, address) == 1;
    outcome.equal = in == out;
    if (outcome.equal || !outcome.read_ok || single_attempt) return outcome;
    if (writes >= kMaxWritesPerBlock) {
      outcome.gave_up = true;
      return outcome;
    }
  }
}

}  // namespace

BlockLoopResult RunBlockLoop(CScsiDevice& device, std::istream& file, const BlockLoopPlan& plan,
                             JobObserver& observer, const CancelToken& cancel) {
  BlockLoopResult result;
  Block out;
  std::uint32_t address = plan.start;
  std::uint32_t done = 0;
  for (;;) {
    if (plan.fixed_blocks > 0 ? result.blocks >= plan.fixed_blocks : done >= plan.length) break;
    // Between two blocks: the device holds whole blocks only.
    if (cancel.Cancelled()) {
      result.end = BlockLoopEnd::kStopped;
      return result;
    }
    const std::uint32_t n = FillFromFile(file, out, plan.fill);
    // A file that ends before the length promised has nothing left to write.
    if (n == 0 && plan.fixed_blocks == 0) break;
    const bool first = result.blocks == 0;
    // Before the first write command: a stop asked for while the job was
    // still reading ends it here, with nothing written.
    if (first && !cancel.BeginWriting()) {
      result.end = BlockLoopEnd::kStopped;
      return result;
    }
    const BlockOutcome block = WriteAndCheck(device, out, plan.area, address,
                                             plan.first_block_rule && first, result.writes_sent);
    result.last_read_ok =
        plan.fixed_blocks > 0 ? result.last_read_ok && block.read_ok : block.read_ok;
    if (plan.first_block_rule && first && !block.equal) {
      observer.OnNotice(txt::kCannotUpdate, NoticeKind::kErrorMessage);
      observer.OnNotice(txt::kReconnectUsb, NoticeKind::kStatus);
      result.end = BlockLoopEnd::kAbandoned;
      return result;
    }
    if (block.gave_up) {
      result.end = BlockLoopEnd::kGaveUp;
      return result;
    }
    ++result.blocks;
    if (plan.fixed_blocks > 0) {
      address += kBlockSize;
    } else {
      address += n;
    }
    done += n;
    observer.OnProgress(done, plan.length);
    if (plan.fixed_blocks == 0 && (n < kBlockSize || !block.read_ok)) break;
  }
  return result;
}

}  // namespace velmora
