// The virtual pass-through backend: drive numbers mapped to stand-ins for the
// device. An unmapped number does not open; no real disk is touched.
#pragma once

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
  virtual bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                             std::span<std::uint8_t> buffer, DataDirection direction) = 0;
};

class VirtualBackend : public PassThroughBackend {
 public:
  void Attach(int drive, std::shared_ptr<VirtualTarget> target);
  void Detach(int drive);
  std::shared_ptr<VirtualTarget> TargetAt(int drive) const;

  PassThroughHandle Open(int drive) override;
  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds) override;
  void Close(PassThroughHandle handle) override;

  int OpenCount() const;  // handles currently open, for leak checks

 private:
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<VirtualTarget>> targets_;
  std::map<PassThroughHandle, std::shared_ptr<VirtualTarget>> open_;
  PassThroughHandle next_handle_ = 1;
};

}  // namespace velmora
