// The virtual pass-through backend: drive numbers mapped to stand-ins for the
// device. An unmapped number does not open; no real disk is touched.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "device/scsi_backend.h"

namespace velmora {

// What a stand-in for the device answers to one command block.
class VirtualTarget {
 public:
  virtual ~VirtualTarget() = default;
  // Returns false when the device rejects the command (CHECK CONDITION) or
  // does not answer at all.
  [[nodiscard]] virtual bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                                           std::span<std::uint8_t> buffer,
                                           DataDirection direction) = 0;
  // Why the last command HandleCommand refused failed; a stand-in that
  // cannot tell says it gave no answer.
  virtual DeviceErrorInfo LastFailure() const { return {DeviceErrorKind::kNoAnswer, 0, {}}; }

  // The first handle of this process on the device opens: a stand-in that
  // other processes share (a device kept in an image folder) is taken for
  // this one, or found busy. After the last handle closes it is given back.
  enum class Claim { kTaken, kBusy, kFailed };
  virtual Claim TakeForProcess() { return Claim::kTaken; }
  virtual void GiveBackFromProcess() {}
};

// When a virtual device is plugged in, counted from the backend's start:
// before `arrive` its drive does not open; from `leave` on (when set) it
// does not open and handles opened earlier get no answer, as when the cable
// is pulled.
struct VirtualPresence {
  std::chrono::milliseconds arrive{0};
  std::chrono::milliseconds leave = std::chrono::milliseconds::max();
};

class VirtualBackend : public PassThroughBackend {
 public:
  VirtualBackend();

  void Attach(int drive, std::shared_ptr<VirtualTarget> target, VirtualPresence presence = {});
  void Detach(int drive);
  std::shared_ptr<VirtualTarget> TargetAt(int drive) const;

  // A device another process holds does not open, and its drive is noted busy.
  PassThroughHandle Open(int drive) override;
  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds, DeviceErrorInfo* error) override;
  void Close(PassThroughHandle handle) override;

  int OpenCount() const;  // handles currently open, for leak checks

  // Handles open at once; one more fails to open, as a host runs out of them.
  static constexpr int kMaxOpenHandles = 128;

 private:
  using Clock = std::chrono::steady_clock;
  struct Mapping {
    std::shared_ptr<VirtualTarget> target;
    Clock::time_point arrive_at;
    Clock::time_point leave_at;
  };
  // One open handle. Its fields are written by Open before `open` is set and
  // read only by the thread that holds the handle, so commands take no lock
  // shared with other devices' commands.
  struct Slot {
    std::atomic<bool> open{false};
    std::shared_ptr<VirtualTarget> target;
    Clock::time_point leave_at;
  };
  // Handles open on each target: the target is this process's while any is.
  std::map<const VirtualTarget*, int> claims_;

  bool Present(const Mapping& mapping, Clock::time_point now) const;

  const Clock::time_point start_;
  mutable std::mutex mutex_;  // the maps and the choice of a free slot
  std::map<int, Mapping> targets_;
  std::array<Slot, kMaxOpenHandles> slots_;
};

}  // namespace velmora
