// A virtual device that answers from a recording: the n-th command a run
// sends gets the n-th recorded answer. A command that is not the recorded one
// (another block, other data sent, or one more than the recording holds) is
// refused with CHECK CONDITION, as is every command after it, and the
// mismatch is reported once; a run that stops early is fine.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/recording_format.h"
#include "device/virtual_backend.h"

namespace velmora::sim {

struct SimulateSpec;

class ReplayTarget : public VirtualTarget {
 public:
  using MismatchHandler = std::function<void(const std::string& message)>;

  explicit ReplayTarget(std::vector<RecordedCommand> commands);

  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override;

  // Called (on the thread that sent the command) with "recording does not
  // match at command N: expected …, got …" when the first mismatch happens.
  void OnMismatch(MismatchHandler handler);
  std::string Mismatch() const;  // that message; empty while all matched
  std::size_t Answered() const;  // commands answered from the recording
  std::size_t Recorded() const { return commands_.size(); }

 private:
  // Empty when the command is the recorded one, else how it differs.
  std::string Difference(const RecordedCommand& expected,
                         std::span<const std::uint8_t, kCdbLength> cdb,
                         std::span<const std::uint8_t> buffer, DataDirection direction) const;

  const std::vector<RecordedCommand> commands_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;
  std::string mismatch_;
  MismatchHandler handler_;
};

// The commands of one drive of a recording: `drive`, or when it is negative
// the drive the device answered on (the first drive used when none did).
// nullptr with the reason when the file is no readable recording or holds
// no command for that drive. *chosen_drive receives the drive.
std::shared_ptr<ReplayTarget> LoadReplayTarget(const std::string& path, int drive,
                                               int* chosen_drive, std::string* error);

// "replay=FILE[,drive=N]": true when `first_part` starts a replay.
bool IsReplaySpec(const std::string& first_part);
// The spec of a replay; nothing (and why) when a key is wrong.
std::optional<SimulateSpec> ParseReplaySpec(const std::vector<std::string>& parts,
                                            std::string* error);

// Hands `handler` to every replaying device attached to the backend.
void OnReplayMismatch(const VirtualBackend& backend, const ReplayTarget::MismatchHandler& handler);

}  // namespace velmora::sim
