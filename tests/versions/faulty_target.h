// A device that fails where a test tells it to: reads of chosen blocks that
// fail a number of times (or always), and a device that stops answering
// after a number of commands, as an unplugged one does. Wraps a virtual
// device, which answers everything else.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "device/protocol.h"
#include "device/virtual_backend.h"
#include "sim/virtual_device.h"

namespace velmora::testing {

class FaultyTarget : public VirtualTarget {
 public:
  explicit FaultyTarget(std::shared_ptr<sim::VirtualDevice> inner) : inner_(std::move(inner)) {}

  // times < 0: the block never reads.
  void FailReads(std::uint8_t area, std::uint32_t address, int times) {
    std::lock_guard lock(mutex_);
    failures_[{area, address / kBlockSize}] = times;
  }
  void UnplugAfter(int commands) {
    std::lock_guard lock(mutex_);
    unplug_after_ = commands;
  }
  int ReadAttempts(std::uint8_t area, std::uint32_t address) {
    std::lock_guard lock(mutex_);
    return attempts_[{area, address / kBlockSize}];
  }
  int Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override {
    {
      std::lock_guard lock(mutex_);
      ++commands_;
      if (unplug_after_ >= 0 && commands_ > unplug_after_) return false;
      if (cdb[0] == kOpReadBlock) {
        const std::uint32_t block = (std::uint32_t{cdb[2]} << 24) | (std::uint32_t{cdb[3]} << 16) |
                                    (std::uint32_t{cdb[4]} << 8) | cdb[5];
        const std::pair<std::uint8_t, std::uint32_t> key{cdb[1], block};
        ++attempts_[key];
        auto it = failures_.find(key);
        if (it != failures_.end() && it->second != 0) {
          if (it->second > 0) --it->second;
          // A failed read may leave anything in the buffer.
          std::fill(buffer.begin(), buffer.end(), 0x5A);
          return false;
        }
      }
    }
    return inner_->HandleCommand(cdb, buffer, direction);
  }

 private:
  std::shared_ptr<sim::VirtualDevice> inner_;
  std::mutex mutex_;
  std::map<std::pair<std::uint8_t, std::uint32_t>, int> failures_;
  std::map<std::pair<std::uint8_t, std::uint32_t>, int> attempts_;
  int unplug_after_ = -1;
  int commands_ = 0;
};

}  // namespace velmora::testing
