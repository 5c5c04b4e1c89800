// The block loop every programming routine shares: write one 1024-byte block,
// read it back at once, compare, and write it again while it reads back
// different. The routines differ only in the plan they hand it.
#pragma once

#include <cstdint>
#include <istream>

#include "device/job_events.h"

namespace velmora {

class CScsiDevice;

// A block that keeps reading back different while the reads succeed is
// written at most this many times; then the routine gives up (code 1).
inline constexpr int kMaxWritesPerBlock = 16;

struct BlockLoopPlan {
  std::uint8_t area = 0;
  std::uint32_t start = 0;   // device address of the first block
  std::uint32_t length = 0;  // bytes to write; the progress counts toward it
  std::uint8_t fill = 0xFF;  // what a block holds beyond the file's end
  // 0: the loop ends after a short block, a failed read, or `length` bytes.
  // N: exactly N blocks are written, whatever the reads say.
  int fixed_blocks = 0;
  // A first block that reads back different (or cannot be read) abandons
  // the job: the device is not taking writes and nothing more is tried.
  bool first_block_rule = false;
};

enum class BlockLoopEnd {
  kFinished,
  kGaveUp,     // a block kept reading back different
  kAbandoned,  // the first-block rule
  kStopped,    // a stop was asked for (the token) between two blocks
};

struct BlockLoopResult {
  BlockLoopEnd end = BlockLoopEnd::kFinished;
  // The loop's verdict on the device's answers: for a loop that ends after a
  // failed read, whether the last read succeeded; for a fixed number of
  // blocks, whether every block was read back (one unread block is enough
  // for the device to hold something else there).
  bool last_read_ok = true;
  int blocks = 0;       // blocks finished
  int writes_sent = 0;  // write commands sent: the device may have changed
};

// Progress: one event per finished block (bytes done of plan.length). The
// first-block rule tells the user with an error message ("Невозможно
// произвести обновление...") and the status "Переподключите USB кабель!!".
// The token is looked at between blocks.
[[nodiscard]] BlockLoopResult RunBlockLoop(CScsiDevice& device, std::istream& file,
                                           const BlockLoopPlan& plan, JobObserver& observer,
                                           const CancelToken& cancel);

}  // namespace velmora
