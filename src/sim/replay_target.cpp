/*
 * Plays a recording back as a device, comparing each command with the next recorded one of the
 * same drive. LoadReplayTarget picks the drive and hands an open reader to ReplayTarget, which
 * stays one command ahead: HandleCommand compares, copies the answer out and then reads the next.
 * The first difference fills mismatch_, and from then on the replay refuses whatever it is sent.
 * The mutex covers the position, the command read ahead, the message and the handler.
 */
#include "sim/replay_target.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "device/drive_scan.h"
#include "device/identify_answer.h"
#include "device/protocol.h"
#include "sim/simulate_spec.h"

namespace velmora::sim {

// The versions and content the virtual device holds are the packages'.
using namespace packaging;
namespace {


std::string Describe(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction) {
  return DescribeCommand(cdb) +
         (direction == DataDirection::kOut ? " sending data" : " receiving data");
}

std::string ByteText(std::span<const std::uint8_t> data, std::size_t at) {
  // A position past the end is a normal case here: it arises when one side's data is a prefix of
  // the other's.
  if (at >= data.size())
    return "no byte " + std::to_string(at) + " (" + std::to_string(data.size()) + " bytes sent)";
  char text[48];
  std::snprintf(text, sizeof text, "byte %zu = 0x%02X", at, data[at]);
  return text;
}

}  // namespace

ReplayTarget::ReplayTarget(std::unique_ptr<RecordingReader> reader, int drive)
    : reader_(std::move(reader)), drive_(drive) {
  // Reading ahead here lets AllAnswered tell an empty replay before the first command, which
  // LoadReplayTarget relies on.
  has_next_ = ReadNextOfDrive();
}

bool ReplayTarget::ReadNextOfDrive() {
  // Any step other than a command ends the replay, so a recording that breaks off looks like one
  // that ends there.
  while (reader_->Next(&next_command_) == RecordingReader::Step::kCommand) {
    if (next_command_.drive == drive_) return true;
  }
  return false;
}

std::string ReplayTarget::Difference(const RecordedCommand& expected,
                                     std::span<const std::uint8_t, kCdbLength> cdb,
                                     std::span<const std::uint8_t> buffer,
                                     DataDirection direction) const {
  const bool same_block = std::equal(cdb.begin(), cdb.end(), expected.cdb.begin());
  if (!same_block || direction != expected.direction) {
    std::string want = Describe(expected.cdb, expected.direction);
    std::string got = Describe(cdb, direction);
    // Blocks that differ only in bytes the description leaves out.
    if (want == got) {
      want += " [" + CdbHex(expected.cdb) + "]";
      got += " [" + CdbHex(cdb) + "]";
    }
    return "expected " + want + ", got " + got;
  }
  // For a receiving command the block and direction decide alone; the size of the caller's buffer
  // is not compared.
  if (direction != DataDirection::kOut) return {};
  const std::span<const std::uint8_t> sent = buffer;
  const std::span<const std::uint8_t> recorded = expected.data;
  // The form with both ends stops at the shorter range. With 01 02 03 recorded and 01 02 sent, the
  // position is 2 and the texts read "byte 2 = 0x03" and "no byte 2 (2 bytes sent)".
  const auto [at_recorded, at_sent] =
      std::mismatch(recorded.begin(), recorded.end(), sent.begin(), sent.end());
  if (at_recorded == recorded.end() && at_sent == sent.end()) return {};
  const auto at = static_cast<std::size_t>(at_recorded - recorded.begin());
  const std::string what = DescribeCommand(cdb) + " with ";
  return "expected " + what + ByteText(recorded, at) + ", got " + what + ByteText(sent, at);
}

bool ReplayTarget::HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                                 std::span<std::uint8_t> buffer, DataDirection direction) {
  MismatchHandler handler;
  std::string message;
  {
    std::lock_guard lock(mutex_);
    // A filled mismatch_ is also the stopped state: the position no longer moves and the handler
    // is not called again.
    if (!mismatch_.empty()) return false;
    const std::size_t number = next_ + 1;
    std::string difference;
    if (!has_next_) {
      const std::size_t n = next_;
      difference = "expected the end of the recording (" + std::to_string(n) +
                   (n == 1 ? " command" : " commands") + "), got " + Describe(cdb, direction);
    } else {
      difference = Difference(next_command_, cdb, buffer, direction);
    }
    if (difference.empty()) {
      const RecordedCommand& answer = next_command_;
      if (direction == DataDirection::kIn) {
        // The shorter of the two sizes limits the copy; buffer bytes beyond the recorded data keep
        // what they held.
        std::copy_n(answer.data.begin(), std::min(answer.data.size(), buffer.size()),
                    buffer.begin());
      }
      // Copied before reading on, because answer refers to next_command_, which ReadNextOfDrive
      // overwrites.
      const bool ok = answer.ok;
      ++next_;
      has_next_ = ReadNextOfDrive();
      return ok;
    }
    mismatch_ = "recording does not match at command " + std::to_string(number) + ": " + difference;
    message = mismatch_;
    handler = handler_;
  }
  // Called after the lock is released, so the handler may itself call Mismatch() or Answered();
  // the mutex is not recursive and would block it otherwise.
  if (handler) handler(message);
  return false;
}

void ReplayTarget::OnMismatch(MismatchHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string ReplayTarget::Mismatch() const {
  std::lock_guard lock(mutex_);
  return mismatch_;
}

std::size_t ReplayTarget::Answered() const {
  std::lock_guard lock(mutex_);
  return next_;
}

bool ReplayTarget::AllAnswered() const {
  std::lock_guard lock(mutex_);
  return !has_next_;
}

Result<LoadedReplay> LoadReplayTarget(const std::string& path, int drive) {
  auto reader = std::make_unique<RecordingReader>();
  if (auto opened = reader->Open(path); !opened) return Fail(std::move(opened.error()));
  if (drive < 0) {
    // A first pass as far as the device's first answer. Until a device has
    // answered, the program sends nothing but identify commands: the first
    // command of another kind ends the search, so that a file of anything
    // else is not read through to its end before the replay starts.
    int first_drive = -1;
    RecordedCommand command;
    while (reader->Next(&command) == RecordingReader::Step::kCommand) {
      // Noted before the opcode test, so a recording that opens with another command still yields
      // a drive. If identify fails on drive 0 and drive 3 answers with the signature, 3 is chosen;
      // if none answers, 0 is.
      if (first_drive < 0) first_drive = command.drive;
      if (command.cdb[0] != kOpIdentify) break;
      if (command.ok && IdentifyAnswerHasSignature(command.data)) {
        drive = command.drive;
        break;
      }
    }
    if (drive < 0) drive = first_drive;
    // The search has used up records that the replay must answer from, so the reader goes back to
    // the first one.
    if (!reader->Rewind()) return Fail("cannot read " + path + " again from its start");
  }
  auto replay = std::make_shared<ReplayTarget>(std::move(reader), drive);
  if (replay->AllAnswered()) {
    // The drive is still negative only when it was left open and the file gave no command at all;
    // the message then names none.
    return Fail(path + " holds no command" +
                (drive >= 0 ? " for drive " + std::to_string(drive) : std::string()));
  }
  return LoadedReplay{std::move(replay), drive};
}

bool IsReplaySpec(const std::string& first_part) { return first_part.rfind("replay=", 0) == 0; }

Result<SimulateSpec> ParseReplaySpec(const std::vector<std::string>& parts) {
  SimulateSpec spec;
  spec.replay_file = parts[0].substr(std::string("replay=").size());
  // Replaces the default drive 0, so that LoadReplayTarget chooses one unless drive=N follows.
  spec.drive = -1;
  if (spec.replay_file.empty()) return Fail("replay takes a recording file");
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.rfind("drive=", 0) != 0) {
      return Fail("a replay takes no key but drive=N (the device answers as it was recorded)");
    }
    int drive = -1;
    const char* end = part.data() + part.size();
    const auto [ptr, ec] = std::from_chars(part.data() + std::string("drive=").size(), end, drive);
    // The ptr test refuses trailing text such as "3x"; an empty number already fails in
    // from_chars.
    if (ec != std::errc() || ptr != end || drive < kFirstDrive || drive > kLastDrive) {
      return Fail("drive must be 0..25");
    }
    spec.drive = drive;
  }
  return spec;
}

void OnReplayMismatch(const VirtualBackend& backend, const ReplayTarget::MismatchHandler& handler) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (auto replay = std::dynamic_pointer_cast<ReplayTarget>(backend.TargetAt(drive))) {
      // Each replay keeps its own copy and calls it outside its lock, so devices used from several
      // threads may run the handler at the same time.
      replay->OnMismatch(handler);
    }
  }
}

}  // namespace velmora::sim
