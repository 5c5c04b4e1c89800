// A recording of a device session, as a user attaches it to a bug report:
// any file. The first input byte chooses how the file is made:
// - even: the rest of the input is the file as it stands;
// - odd: a header from the input (the mark kept or not, version, flags,
//   start, program name), then the rest of the input compressed as the
//   record stream, cut short by up to 255 bytes - so that the fuzzer reaches
//   the record parser behind the compression.
// Then:
// - a file refused as no recording says why;
// - a loaded recording is complete exactly when it names no problem, and
//   every command it holds has a direction, a result and at most
//   kMaxRecordedData bytes of data;
// - reading command by command gives what loading the whole file gives;
// - the replay, which reads the file as the commands come, answers the
//   commands of a drive exactly as loaded, and then holds no more;
// - what was read, written again, reads back the same and complete;
// - the description of every command is valid UTF-8 and not empty.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "device/recording_format.h"
#include "sim/replay_target.h"
#include "support/fuzz_support.h"

namespace velmora::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe(Bytes& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes MakeFile(FuzzInput& in) {
  const std::uint8_t mode = in.Byte();
  if ((mode & 1) == 0) {
    const std::string_view raw = in.Rest();
    return Bytes(raw.begin(), raw.end());
  }

  Bytes file;
  if ((mode & 2) == 0) {
    file.assign(kRecordingMagic.begin(), kRecordingMagic.end());
  } else {
    const std::string_view mark = in.Bytes(kRecordingMagic.size());
    file.assign(mark.begin(), mark.end());
  }
  // Mostly the version this program reads, sometimes any.
  PutLe(file, (mode & 4) == 0 ? kRecordingVersion : in.U16(), 2);
  PutLe(file, in.U16(), 2);
  PutLe(file, in.U64(), 8);
  const std::string_view program = in.ShortString();
  // Mostly the name's true length, sometimes a length that lies.
  PutLe(file, (mode & 8) == 0 ? program.size() : in.U16(), 2);
  file.insert(file.end(), program.begin(), program.end());

  const std::uint8_t cut = in.Byte();
  const std::string_view records = in.Rest();
  uLongf packed_size = compressBound(static_cast<uLong>(records.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(records.data()),
                static_cast<uLong>(records.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    packed_size = 0;
  }
  packed.resize(packed_size - std::min<uLongf>(cut, packed_size));
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

bool SameCommand(const RecordedCommand& a, const RecordedCommand& b) {
  return a.drive == b.drive && a.cdb == b.cdb && a.direction == b.direction && a.ok == b.ok &&
         a.start_us == b.start_us && a.duration_us == b.duration_us && a.data == b.data;
}

std::string At(std::size_t index) { return "command " + std::to_string(index); }

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const Bytes bytes = MakeFile(in);
  TempFolder folder;
  const std::string path = (folder.path() / "session.velmrec").string();
  WriteFile(path, bytes);

  const auto whole = LoadRecording(path);
  if (!whole) {
    FUZZ_CHECK(!whole.error().empty(), "a file refused as no recording, without a reason");
    return 0;
  }
  const Recording& loaded = *whole;
  FUZZ_CHECK(LooksLikeRecording(bytes), "a file without the recording's mark was loaded");
  FUZZ_CHECK(loaded.complete == loaded.problem.empty(),
             "complete " + std::to_string(loaded.complete) + " with the problem \"" +
                 Printable(loaded.problem) + "\"");
  for (std::size_t i = 0; i < loaded.commands.size(); ++i) {
    const RecordedCommand& command = loaded.commands[i];
    FUZZ_CHECK(command.direction == DataDirection::kIn || command.direction == DataDirection::kOut,
               At(i) + " has no direction");
    FUZZ_CHECK(command.data.size() <= kMaxRecordedData,
               At(i) + " holds " + std::to_string(command.data.size()) + " bytes");
    const std::string description = DescribeCommand(command.cdb);
    FUZZ_CHECK(!description.empty() && IsValidUtf8(description),
               At(i) + " is described as \"" + Printable(description) + "\"");
    FUZZ_CHECK(IsValidUtf8(CdbHex(command.cdb)), At(i) + "'s command block in hex");
  }

  // Command by command.
  RecordingReader reader;
  FUZZ_CHECK(reader.Open(path).has_value(), "loaded whole, but refused when read step by step");
  std::size_t count = 0;
  RecordedCommand command;
  RecordingReader::Step step;
  while ((step = reader.Next(&command)) == RecordingReader::Step::kCommand) {
    FUZZ_CHECK(count < loaded.commands.size() && SameCommand(command, loaded.commands[count]),
               At(count) + " differs when read step by step");
    ++count;
    command = {};
  }
  FUZZ_CHECK(count == loaded.commands.size(), "step by step read " + std::to_string(count) +
                                                  " commands of " +
                                                  std::to_string(loaded.commands.size()));
  FUZZ_CHECK((step == RecordingReader::Step::kEnd) == loaded.complete,
             "step by step and whole disagree on whether the recording is complete");

  // Replayed, for the drive of the first command; and the drive the replay
  // takes by itself is one the recording has commands for.
  if (!loaded.commands.empty()) {
    const int drive = loaded.commands.front().drive;
    const auto loaded_replay = sim::LoadReplayTarget(path, drive);
    FUZZ_CHECK(
        loaded_replay && loaded_replay->drive == drive,
        "the replay of its first drive is refused: " +
            (loaded_replay ? std::string("another drive was taken") : loaded_replay.error()));
    const auto& replay = loaded_replay->target;
    std::size_t index = 0;
    for (const RecordedCommand& c : loaded.commands) {
      ++index;
      if (c.drive != drive) continue;
      std::vector<std::uint8_t> buffer =
          c.direction == DataDirection::kOut ? c.data : std::vector<std::uint8_t>(c.data.size());
      const bool ok = replay->HandleCommand(c.cdb, buffer, c.direction);
      FUZZ_CHECK(ok == c.ok && replay->Mismatch().empty(),
                 At(index - 1) + " is not replayed as recorded: " + Printable(replay->Mismatch()));
      FUZZ_CHECK(buffer == c.data, At(index - 1) + " is replayed with other data");
    }
    FUZZ_CHECK(replay->AllAnswered(), "the replay holds more than was loaded");
    const auto own = sim::LoadReplayTarget(path, -1);
    FUZZ_CHECK(own && std::any_of(loaded.commands.begin(), loaded.commands.end(),
                                  [&](const RecordedCommand& c) { return c.drive == own->drive; }),
               "the replay's own choice of drive is refused or holds nothing: " +
                   (own ? std::string() : own.error()));
  }

  // Written again, read back.
  const std::string again = (folder.path() / "again.velmrec").string();
  {
    RecordingWriter writer;
    FUZZ_CHECK(writer.Open(again, loaded.header).has_value(), "cannot write the recording again");
    for (const RecordedCommand& c : loaded.commands) {
      FUZZ_CHECK(writer.Append(c), "cannot append: " + writer.Error());
    }
    FUZZ_CHECK(writer.Finish(), "cannot finish: " + writer.Error());
  }
  const auto read_again = LoadRecording(again);
  FUZZ_CHECK(read_again.has_value(), "the recording written again is refused");
  const Recording& reread = *read_again;
  FUZZ_CHECK(reread.complete, "the recording written again is incomplete: " + reread.problem);
  FUZZ_CHECK(reread.header.version == loaded.header.version &&
                 reread.header.started_unix_us == loaded.header.started_unix_us &&
                 reread.header.program == loaded.header.program,
             "the header changed when written again");
  FUZZ_CHECK(reread.commands.size() == loaded.commands.size(),
             "written again, " + std::to_string(reread.commands.size()) + " commands of " +
                 std::to_string(loaded.commands.size()) + " read back");
  for (std::size_t i = 0; i < loaded.commands.size(); ++i) {
    FUZZ_CHECK(SameCommand(reread.commands[i], loaded.commands[i]),
               At(i) + " changed when written again");
  }
  return 0;
}
