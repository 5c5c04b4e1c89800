/*
 * Serves pass-through calls from in-process targets instead of hardware. Open turns a mapped drive
 * that is present into a slot, Execute hands command blocks to that slot's target, and Close frees
 * the slot. One mutex guards the maps and the choice of slot. Execute does not take it and goes by
 * the slot's open flag alone, so a handle must not be closed while a command on it is still
 * running.
 */
#include "device/virtual_backend.h"

namespace velmora {

VirtualBackend::VirtualBackend() : start_(Clock::now()) {}

void VirtualBackend::Attach(int drive, std::shared_ptr<VirtualTarget> target,
                            VirtualPresence presence) {
  std::lock_guard lock(mutex_);
  Mapping mapping;
  mapping.target = std::move(target);
  // Counted from construction, not from this call: with an arrival of 500 ms, a target attached
  // two seconds after construction is present at once.
  mapping.arrive_at = start_ + presence.arrive;
  // The maximum means "never leaves" and is mapped separately, since adding it to start_ would
  // overflow the clock.
  mapping.leave_at = presence.leave == std::chrono::milliseconds::max()
                         ? Clock::time_point::max()
                         : start_ + presence.leave;
  targets_[drive] = std::move(mapping);
}

void VirtualBackend::Detach(int drive) {
  std::lock_guard lock(mutex_);
  // Open slots hold their own reference to the target, so their handles keep answering until
  // closed.
  targets_.erase(drive);
}

bool VirtualBackend::Present(const Mapping& mapping, Clock::time_point now) const {
  return now >= mapping.arrive_at && now < mapping.leave_at;
}

std::shared_ptr<VirtualTarget> VirtualBackend::TargetAt(int drive) const {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(drive);
  return it == targets_.end() ? nullptr : it->second.target;
}

PassThroughHandle VirtualBackend::Open(int drive) {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(drive);
  if (it == targets_.end() || !Present(it->second, Clock::now())) {
    NoteDriveBusy(drive, false);
    return kInvalidHandle;
  }
  int index = 0;
  while (index < kMaxOpenHandles && slots_[index].open.load(std::memory_order_acquire)) ++index;
  // Checked before the target is claimed, so running out of slots leaves no claim to give back.
  if (index == kMaxOpenHandles) return kInvalidHandle;
  const std::shared_ptr<VirtualTarget>& target = it->second.target;
  // Counted per target, not per drive: one target attached under two numbers is claimed once. The
  // lookup inserts a zero, which a failed claim has to erase again.
  int& claims = claims_[target.get()];
  if (claims == 0) {
    const VirtualTarget::Claim claim = target->TakeForProcess();
    if (claim != VirtualTarget::Claim::kTaken) {
      claims_.erase(target.get());
      NoteDriveBusy(drive, claim == VirtualTarget::Claim::kBusy);
      return kInvalidHandle;
    }
  }
  ++claims;
  NoteDriveBusy(drive, false);
  Slot& slot = slots_[index];
  slot.target = target;
  slot.leave_at = it->second.leave_at;
  // Set last: the release store publishes target and leave_at to the acquire load in Execute.
  slot.open.store(true, std::memory_order_release);
  // Slot 0 becomes handle 1, so 128 slots give handles 1 to 128.
  return index + 1;
}

bool VirtualBackend::Execute(PassThroughHandle handle,
                             std::span<const std::uint8_t, kCdbLength> cdb,
                             std::span<std::uint8_t> buffer, DataDirection direction,
                             unsigned /*timeout_seconds*/, DeviceErrorInfo* error) {
  DeviceErrorInfo ignored;
  if (!error) error = &ignored;
  if (handle < 1 || handle > kMaxOpenHandles) {
    *error = {DeviceErrorKind::kGone, 0, "the drive is not open"};
    return false;
  }
  Slot& slot = slots_[handle - 1];
  if (!slot.open.load(std::memory_order_acquire)) {
    *error = {DeviceErrorKind::kGone, 0, "the drive is not open"};
    return false;
  }
  // A device that has left answers nothing, as a pulled cable does.
  if (slot.leave_at != Clock::time_point::max() && Clock::now() >= slot.leave_at) {
    *error = {DeviceErrorKind::kGone, 0, "the device has left"};
    return false;
  }
  if (buffer.size() < static_cast<std::size_t>(kTransferLength)) {
    *error = {DeviceErrorKind::kShortTransfer, 0, "the buffer is shorter than a block"};
    return false;
  }
  if (slot.target->HandleCommand(cdb, buffer.first(kTransferLength), direction)) return true;
  *error = slot.target->LastFailure();
  return false;
}

void VirtualBackend::Close(PassThroughHandle handle) {
  if (handle < 1 || handle > kMaxOpenHandles) return;
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[handle - 1];
  if (!slot.open.load(std::memory_order_acquire)) return;
  if (const auto claim = claims_.find(slot.target.get()); claim != claims_.end()) {
    if (--claim->second == 0) {
      claims_.erase(claim);
      // Called before the reset below, which may drop the last reference to a detached target.
      slot.target->GiveBackFromProcess();
    }
  }
  slot.target.reset();
  slot.open.store(false, std::memory_order_release);
}

int VirtualBackend::OpenCount() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& slot : slots_) count += slot.open.load(std::memory_order_acquire) ? 1 : 0;
  return count;
}

}  // namespace velmora
