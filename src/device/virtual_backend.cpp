#include "device/virtual_backend.h"

namespace velmora {

void VirtualBackend::Attach(int drive, std::shared_ptr<VirtualTarget> target) {
  std::lock_guard lock(mutex_);
  targets_[drive] = std::move(target);
}

void VirtualBackend::Detach(int drive) {
  std::lock_guard lock(mutex_);
  targets_.erase(drive);
}

std::shared_ptr<VirtualTarget> VirtualBackend::TargetAt(int drive) const {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(drive);
  return it == targets_.end() ? nullptr : it->second;
}

PassThroughHandle VirtualBackend::Open(int drive) {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(drive);
  if (it == targets_.end()) return kInvalidHandle;
  const PassThroughHandle handle = next_handle_++;
  open_[handle] = it->second;
  return handle;
}

bool VirtualBackend::Execute(PassThroughHandle handle,
                             std::span<const std::uint8_t, kCdbLength> cdb,
                             std::span<std::uint8_t> buffer, DataDirection direction,
                             unsigned /*timeout_seconds*/) {
  std::shared_ptr<VirtualTarget> target;
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    target = it->second;
  }
  if (buffer.size() < static_cast<std::size_t>(kTransferLength)) return false;
  return target->HandleCommand(cdb, buffer.first(kTransferLength), direction);
}

void VirtualBackend::Close(PassThroughHandle handle) {
  std::lock_guard lock(mutex_);
  open_.erase(handle);
}

int VirtualBackend::OpenCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace velmora
