// The recording file: every command a session sent to a device, with what
// came back, so that a user's device can be replayed where nobody has one.
//
// Layout (all numbers little-endian):
//   header, uncompressed
//     8  magic "VELMREC" followed by 0x1A
//     2  format version (1)
//     2  flags (0)
//     8  start of the recording, microseconds since 1970-01-01 UTC
//     2  length N of the program's name and version, then N bytes of UTF-8
//   one zlib stream (RFC 1950) holding records one after another
//     1  type: 1 a command, 0 the end of the recording (nothing follows it)
//   a command record
//     1  drive number
//    12  command block
//     1  direction: 0 data from the device, 1 data to the device
//     1  result: 1 good status, 0 failed (rejected or not answered)
//     8  start, microseconds since the recording began
//     4  duration, microseconds
//     4  length L of the data, at most kMaxRecordedData
//     L  the data: received for direction 0 (as the buffer held it after the
//        command, failed or not), sent for direction 1
// The stream is flushed every so often while a session runs, so the file of
// a program that was killed still reads up to its last flush; only a file
// that holds the end record is complete.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/scsi_backend.h"
#include "platform/result.h"

namespace velmora {

inline constexpr std::array<std::uint8_t, 8> kRecordingMagic{'V', 'E', 'L', 'M',
                                                             'R', 'E', 'C', 0x1A};
inline constexpr std::uint16_t kRecordingVersion = 1;
// Far above the 1024 bytes a command carries; a larger length is a damaged file.
inline constexpr std::uint32_t kMaxRecordedData = 64 * 1024;

struct RecordedCommand {
  std::uint8_t drive = 0;
  std::array<std::uint8_t, kCdbLength> cdb{};
  DataDirection direction = DataDirection::kIn;
  bool ok = false;
  std::uint64_t start_us = 0;
  std::uint32_t duration_us = 0;
  std::vector<std::uint8_t> data;
};

struct RecordingHeader {
  std::uint16_t version = kRecordingVersion;
  std::uint64_t started_unix_us = 0;
  std::string program;
};

// True when the bytes begin as a recording does.
bool LooksLikeRecording(std::span<const std::uint8_t> first_bytes);

// Writes a recording. Not thread-safe: one thread appends.
class RecordingWriter {
 public:
  RecordingWriter();
  ~RecordingWriter();  // an unfinished recording is finished
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Creates the file (replacing one already there) and writes the header.
  [[nodiscard]] Result<void> Open(const std::string& path, const RecordingHeader& header);
  [[nodiscard]] bool Append(const RecordedCommand& command);
  // Makes everything appended so far readable from the file.
  [[nodiscard]] bool Flush();
  // Writes the end record and closes the file.
  [[nodiscard]] bool Finish();

  // Why the last call failed; once a write failed every later call fails.
  const std::string& Error() const { return error_; }
  // Bytes of the file so far, header included.
  std::uint64_t FileSize() const { return file_size_; }

 private:
  struct Stream;
  bool Deflate(std::span<const std::uint8_t> bytes, int flush);
  bool Fail(std::string why);

  std::FILE* file_ = nullptr;
  std::unique_ptr<Stream> stream_;
  std::uint64_t file_size_ = 0;
  std::string path_;
  std::string error_;
};

// Reads a recording from its start, one command at a time. It holds one
// command and the decompressor's buffers, whatever the size of the file or
// of what it decompresses to.
class RecordingReader {
 public:
  RecordingReader();
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // Refuses, with the reason, what is not a regular file (a FIFO, a folder)
  // before reading a byte, and a file that is no recording of this format.
  [[nodiscard]] Result<void> Open(const std::string& path);
  const RecordingHeader& Header() const { return header_; }
  // Back to the first record of the file opened.
  [[nodiscard]] bool Rewind();

  enum class Step { kCommand, kEnd, kBroken };
  // kEnd after the end record; kBroken when the file stops early or is
  // damaged (Problem() says how: the commands read until then are sound).
  [[nodiscard]] Step Next(RecordedCommand* command);
  const std::string& Problem() const { return problem_; }
  // Bytes of the file.
  std::uint64_t FileSize() const { return file_size_; }

 private:
  struct Stream;
  // Fills `out` completely from the stream; false at its end or on damage.
  bool Read(std::span<std::uint8_t> out);
  Step Broken(std::string why);

  std::FILE* file_ = nullptr;
  std::unique_ptr<Stream> stream_;
  RecordingHeader header_;
  std::uint64_t file_size_ = 0;
  std::uint64_t records_at_ = 0;  // where the compressed records begin
  std::string problem_;
  bool done_ = false;
};

// A whole recording in memory, for recordings known to be small (the tests'
// own); what replays or summarises a file reads it with RecordingReader, a
// command at a time.
struct Recording {
  RecordingHeader header;
  std::vector<RecordedCommand> commands;
  bool complete = false;  // the end record was there
  std::string problem;    // why it is not complete
};
// The reason only when the file is no recording at all; a recording cut
// short loads what it holds, with `complete` false.
[[nodiscard]] Result<Recording> LoadRecording(const std::string& path);

// "read firmware 0x08000400", "write data 0x00001000", "identify", or the
// command block in hex for anything else.
std::string DescribeCommand(std::span<const std::uint8_t, kCdbLength> cdb);
std::string CdbHex(std::span<const std::uint8_t, kCdbLength> cdb);

}  // namespace velmora
