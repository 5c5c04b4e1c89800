// A virtual device that answers from a recording: the n-th command a run
// sends gets the n-th recorded answer. A command that is not the recorded one
// (another block, other data sent, or one more than the recording holds) is
// refused with CHECK CONDITION, as is every command after it, and the
// mismatch is reported once; a run that stops early is fine.
//
// The recording is read as the commands come, never held whole: a file
// whose records decompress to gigabytes costs the replay one command's
// memory, as a recording of an hour's session does.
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

  // Answers with the commands of `drive` that `reader` (open, at its first
  // record) holds, reading each when the one before it has been answered.
  ReplayTarget(std::unique_ptr<RecordingReader> reader, int drive);

  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override;

  // Called (on the thread that sent the command) with "recording does not
  // match at command N: expected …, got …" when the first mismatch happens.
  void OnMismatch(MismatchHandler handler);
  std::string Mismatch() const;  // that message; empty while all matched
  std::size_t Answered() const;  // commands answered from the recording
  // Whether the recording holds no further command for the drive.
  bool AllAnswered() const;

 private:
  // Reads on to the drive's next command into next_command_; false at the
  // end of the recording (or where it breaks off).
  bool ReadNextOfDrive();
  // Empty when the command is the recorded one, else how it differs.
  std::string Difference(const RecordedCommand& expected,
                         std::span<const std::uint8_t, kCdbLength> cdb,
                         std::span<const std::uint8_t> buffer, DataDirection direction) const;

  const std::unique_ptr<RecordingReader> reader_;
  const int drive_;
  mutable std::mutex mutex_;
  RecordedCommand next_command_;  // the drive's next command, when has_next_
  bool has_next_ = false;
  std::size_t next_ = 0;  // commands answered
  std::string mismatch_;
  MismatchHandler handler_;
};

// The commands of one drive of a recording: `drive`, or when it is negative
// the drive the device answered on (the first drive used when none did; only
// the identify commands that open the recording are looked at, as nothing
// else goes to a drive before a device has answered).
// The reason when the file is no readable recording (a FIFO or anything else
// that is no regular file included) or holds no command for that drive.
struct LoadedReplay {
  std::shared_ptr<ReplayTarget> target;
  int drive = -1;  // the drive chosen
};
[[nodiscard]] Result<LoadedReplay> LoadReplayTarget(const std::string& path, int drive);

// "replay=FILE[,drive=N]": true when `first_part` starts a replay.
bool IsReplaySpec(const std::string& first_part);
// The spec of a replay; the reason when a key is wrong.
[[nodiscard]] Result<SimulateSpec> ParseReplaySpec(const std::vector<std::string>& parts);

// Hands `handler` to every replaying device attached to the backend.
void OnReplayMismatch(const VirtualBackend& backend, const ReplayTarget::MismatchHandler& handler);

}  // namespace velmora::sim
