/*
 * Turns recorded commands into a compressed file and reads them back. The writer puts a plain
 * header first, then passes each record through one deflate stream that lasts from Open() to
 * Finish(); a null file_ marks it as failed or finished. The reader checks the plain header before
 * it sets up inflate, then Next() pulls one record at a time through Read(), which keeps unused
 * input between calls. LoadRecording() runs that loop into memory, and DescribeCommand() words a
 * command block for people.
 */
#include "device/recording_format.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/scsi_device.h"
#include "platform/new_file.h"
#include "platform/regular_file.h"

namespace velmora {
namespace {

constexpr std::uint8_t kRecordEnd = 0;
constexpr std::uint8_t kRecordCommand = 1;
// Counts the type byte too: 32 bytes with a 12-byte command block. The reader takes the type on
// its own first and then asks for the other 31.
constexpr std::size_t kCommandHeaderSize = 1 + 1 + kCdbLength + 1 + 1 + 8 + 4 + 4;
constexpr std::size_t kChunk = 64 * 1024;
// Level 6 costs several times level 1 on data that does not compress (the
// common case: memory images) and gains little on what does.
constexpr int kCompressionLevel = 1;

// Moves the caller's cursor along, low byte first whatever the host's byte order: 0x0102 in two
// bytes becomes 02 01.
void Put(std::uint8_t*& at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened before its shift, since the eighth byte of a time moves up by 56 bits.
std::uint64_t Get(const std::uint8_t*& at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{*at++} << (8 * i);
  return value;
}

std::string SystemError() { return std::strerror(errno); }

}  // namespace

bool LooksLikeRecording(std::span<const std::uint8_t> first_bytes) {
  return first_bytes.size() >= kRecordingMagic.size() &&
         std::equal(kRecordingMagic.begin(), kRecordingMagic.end(), first_bytes.begin());
}

// ---------------------------------------------------------------- writing

struct RecordingWriter::Stream {
  z_stream z{};
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kChunk);
  // Set once deflateInit has succeeded, so that Fail() calls deflateEnd only on a stream that was
  // set up.
  bool open = false;
};

RecordingWriter::RecordingWriter() = default;

RecordingWriter::~RecordingWriter() {
  // A destructor has nobody to tell; whoever cares calls Finish() first.
  if (file_) (void)Finish();
}

// Keeps the first reason and releases both stream and file. The null file_ is what makes later
// calls fail, and the constant false lets a caller return this call directly. The reason is built
// before the call, so fclose here cannot change the errno it reports.
bool RecordingWriter::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  if (stream_ && stream_->open) deflateEnd(&stream_->z);
  stream_.reset();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return false;
}

Result<void> RecordingWriter::Open(const std::string& path, const RecordingHeader& header) {
  path_ = path;
  file_ = CreateNewFile(path);
  if (!file_) {
    Fail("cannot create " + path + ": " + SystemError());
    // The qualifier is needed because the member Fail() hides the free function that makes an
    // error result.
    return velmora::Fail(error_);
  }
  std::vector<std::uint8_t> head(kRecordingMagic.begin(), kRecordingMagic.end());
  head.resize(head.size() + 2 + 2 + 8 + 2);
  // Taken after the resize, which may move the buffer. The name is inserted only once the last
  // Put() is done with this pointer.
  std::uint8_t* at = head.data() + kRecordingMagic.size();
  // The length field has two bytes, so a longer name is cut to 65535 bytes.
  const std::size_t name_length = std::min<std::size_t>(header.program.size(), 0xFFFF);
  Put(at, kRecordingVersion, 2);
  Put(at, 0, 2);
  Put(at, header.started_unix_us, 8);
  Put(at, name_length, 2);
  head.insert(head.end(), header.program.begin(), header.program.begin() + name_length);
  stream_ = std::make_unique<Stream>();
  if (deflateInit(&stream_->z, kCompressionLevel) != Z_OK) {
    Fail("cannot start compressing");
  } else {
    stream_->open = true;
    if (std::fwrite(head.data(), 1, head.size(), file_) != head.size()) {
      Fail("cannot write: " + SystemError());
    }
  }
  file_size_ = head.size();
  // Both failures above went through Fail(), which cleared file_, so one test covers them.
  if (!file_) return velmora::Fail(error_);
  return {};
}

bool RecordingWriter::Deflate(std::span<const std::uint8_t> bytes, int flush) {
  if (!file_) return false;
  z_stream& z = stream_->z;
  // zlib declares its input pointer without const, but deflate does not write through it.
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  do {
    z.next_out = stream_->out.data();
    z.avail_out = static_cast<uInt>(stream_->out.size());
    const int status = deflate(&z, flush);
    // Z_BUF_ERROR is let through: it only means there was nothing to do, as after a round that
    // filled the output exactly or for a command without data.
    if (status == Z_STREAM_ERROR) return Fail("cannot compress");
    const std::size_t produced = stream_->out.size() - z.avail_out;
    if (produced && std::fwrite(stream_->out.data(), 1, produced, file_) != produced) {
      return Fail("cannot write: " + SystemError());
    }
    file_size_ += produced;
    // Done when deflate had room to spare: all input taken, all output given.
  } while (z.avail_out == 0);
  return true;
}

bool RecordingWriter::Append(const RecordedCommand& command) {
  if (!file_) return false;
  std::array<std::uint8_t, kCommandHeaderSize> head{};
  std::uint8_t* at = head.data();
  // The same limit the reader enforces. Data of 70000 bytes is stored as its first 65536, and the
  // length field gives the stored size, so the next record still begins where the reader expects
  // it.
  const std::size_t length = std::min<std::size_t>(command.data.size(), kMaxRecordedData);
  *at++ = kRecordCommand;
  *at++ = command.drive;
  at = std::copy(command.cdb.begin(), command.cdb.end(), at);
  *at++ = command.direction == DataDirection::kOut ? 1 : 0;
  *at++ = command.ok ? 1 : 0;
  Put(at, command.start_us, 8);
  Put(at, command.duration_us, 4);
  Put(at, length, 4);
  return Deflate(head, Z_NO_FLUSH) && Deflate(std::span(command.data).first(length), Z_NO_FLUSH);
}

bool RecordingWriter::Flush() {
  // Two buffers have to be emptied, in this order: the sync flush makes deflate give out all it
  // holds, ending on a byte boundary, and fflush then hands stdio's buffer to the system. The
  // stream stays open for more records.
  if (!Deflate({}, Z_SYNC_FLUSH)) return false;
  if (std::fflush(file_) != 0) return Fail("cannot write: " + SystemError());
  return true;
}

bool RecordingWriter::Finish() {
  if (!file_) return false;
  const std::uint8_t end = kRecordEnd;
  // Z_FINISH closes the zlib stream right behind the end record and adds the checksum the reader
  // verifies.
  if (!Deflate(std::span(&end, 1), Z_FINISH)) return false;
  deflateEnd(&stream_->z);
  stream_.reset();
  std::FILE* file = file_;
  // Cleared before fclose, so that Fail() does not close the file a second time when closing
  // reports an error. Buffered data may be written only at that point, hence the check.
  file_ = nullptr;
  if (std::fclose(file) != 0) return Fail("cannot write: " + SystemError());
  return true;
}

// ---------------------------------------------------------------- reading

struct RecordingReader::Stream {
  z_stream z{};
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kChunk);
  bool open = false;
  bool ended = false;  // the zlib stream is over
};

RecordingReader::RecordingReader() = default;

RecordingReader::~RecordingReader() {
  if (stream_ && stream_->open) inflateEnd(&stream_->z);
  if (file_) std::fclose(file_);
}

Result<void> RecordingReader::Open(const std::string& path) {
  auto fail = [](std::string why) { return Fail(std::move(why)); };
  // Only a regular file: a FIFO named here would otherwise hold the program
  // until someone writes into it.
  auto opened = OpenRegularFile(path);
  if (!opened) return fail("cannot open " + path + ": " + opened.error());
  file_ = opened->file;
  file_size_ = opened->size;
  // The 14 bytes are version, flags, start time and name length (2 + 2 + 8 + 2). A file shorter
  // than these 22 bytes gets the same refusal as one with a wrong mark.
  std::array<std::uint8_t, kRecordingMagic.size() + 14> head{};
  if (std::fread(head.data(), 1, head.size(), file_) != head.size() || !LooksLikeRecording(head)) {
    return fail(path + " is not a recording (it does not begin with the recording's mark)");
  }
  const std::uint8_t* at = head.data() + kRecordingMagic.size();
  header_.version = static_cast<std::uint16_t>(Get(at, 2));
  Get(at, 2);  // flags: none defined yet
  header_.started_unix_us = Get(at, 8);
  const std::size_t name_length = Get(at, 2);
  // Checked before the name is read, so nothing after the fixed fields is interpreted for another
  // format.
  if (header_.version != kRecordingVersion) {
    return fail(path + " is a recording of format " + std::to_string(header_.version) +
                "; this program reads format " + std::to_string(kRecordingVersion));
  }
  header_.program.resize(name_length);
  if (std::fread(header_.program.data(), 1, name_length, file_) != name_length) {
    return fail(path + " ends inside its header");
  }
  // With a name of 10 bytes the records begin at 32; Rewind() seeks back to this place.
  records_at_ = head.size() + name_length;
  stream_ = std::make_unique<Stream>();
  if (inflateInit(&stream_->z) != Z_OK) return fail("cannot start decompressing");
  stream_->open = true;
  return {};
}

// Also works after Next() has reported the end or a problem, as it clears both states. It needs an
// earlier successful Open().
bool RecordingReader::Rewind() {
  if (!stream_ || !file_) return false;
  if (std::fseek(file_, static_cast<long>(records_at_), SEEK_SET) != 0) return false;
  if (inflateReset(&stream_->z) != Z_OK) return false;
  // Input left over belongs to the old file position; dropping it makes Read() fetch from the
  // start of the records.
  stream_->z.avail_in = 0;
  stream_->ended = false;
  done_ = false;
  problem_.clear();
  return true;
}

// One call may span several file chunks, or use only part of one; the rest waits in the stream for
// the next call. An empty span succeeds at once, which serves commands without data.
bool RecordingReader::Read(std::span<std::uint8_t> out) {
  z_stream& z = stream_->z;
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  while (z.avail_out > 0) {
    if (stream_->ended) return false;
    if (z.avail_in == 0) {
      const std::size_t got = std::fread(stream_->in.data(), 1, stream_->in.size(), file_);
      // No message is set here, so Broken() uses its caller's wording about where the file
      // stopped. Damage found by inflate does set one, and that one wins.
      if (got == 0) return false;
      z.next_in = stream_->in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      stream_->ended = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      problem_ = std::string("the compressed data is damaged") +
                 (z.msg ? std::string(" (") + z.msg + ")" : "");
      return false;
    }
  }
  return true;
}

// Setting done_ makes every later Next() report kBroken with the same first reason, until
// Rewind().
RecordingReader::Step RecordingReader::Broken(std::string why) {
  done_ = true;
  if (problem_.empty()) problem_ = std::move(why);
  return Step::kBroken;
}

RecordingReader::Step RecordingReader::Next(RecordedCommand* command) {
  if (done_ || !stream_) return Broken("the recording was already read to its end");
  std::uint8_t type = 0;
  if (!Read(std::span(&type, 1))) {
    return Broken(
        "the recording stops without its end (the program that wrote it did not "
        "finish it)");
  }
  if (type == kRecordEnd) {
    // Reading on to the stream's end checks its Adler-32 over everything before.
    std::uint8_t more = 0;
    // This read is expected to fail. A byte that arrives is a further record; a failure without
    // `ended` means the stream was cut off or its checksum is wrong.
    if (Read(std::span(&more, 1))) return Broken("records follow the end record");
    if (!stream_->ended) return Broken("the recording stops inside its end");
    done_ = true;
    return Step::kEnd;
  }
  if (type != kRecordCommand) return Broken("a record of unknown type " + std::to_string(type));
  std::array<std::uint8_t, kCommandHeaderSize - 1> head{};
  if (!Read(head)) return Broken("the recording stops inside a command");
  const std::uint8_t* at = head.data();
  command->drive = *at++;
  std::copy_n(at, kCdbLength, command->cdb.begin());
  at += kCdbLength;
  const std::uint8_t direction = *at++;
  const std::uint8_t result = *at++;
  command->start_us = Get(at, 8);
  command->duration_us = static_cast<std::uint32_t>(Get(at, 4));
  const std::uint64_t length = Get(at, 4);
  // Tested before the resize below, so a damaged length cannot ask for up to 4 GiB. 65536 is
  // accepted, 65537 is not.
  if (direction > 1 || result > 1 || length > kMaxRecordedData) {
    return Broken("a damaged command record");
  }
  command->direction = direction ? DataDirection::kOut : DataDirection::kIn;
  command->ok = result == 1;
  command->data.resize(length);
  // On failure *command is already partly overwritten, so its content counts only when kCommand is
  // returned.
  if (!Read(command->data)) return Broken("the recording stops inside a command");
  return Step::kCommand;
}

Result<Recording> LoadRecording(const std::string& path) {
  RecordingReader reader;
  if (auto opened = reader.Open(path); !opened) return Fail(std::move(opened.error()));
  Recording recording;
  recording.header = reader.Header();
  RecordedCommand command;
  for (;;) {
    const auto step = reader.Next(&command);
    if (step == RecordingReader::Step::kCommand) {
      recording.commands.push_back(std::move(command));
      // The object was moved from; assigning a fresh one gives it a known state before it is
      // filled again.
      command = {};
      continue;
    }
    // After a proper end the reader's problem is empty, so `problem` has text only when `complete`
    // is false.
    recording.complete = step == RecordingReader::Step::kEnd;
    recording.problem = reader.Problem();
    return recording;
  }
}

// ---------------------------------------------------------------- describing

std::string CdbHex(std::span<const std::uint8_t, kCdbLength> cdb) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : cdb) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string DescribeCommand(std::span<const std::uint8_t, kCdbLength> cdb) {
  const DecodedCommand command = DecodeCdb(cdb);
  // The last block, 0x3FFFFF, has address 0xFFFFFC00. Block 0x400000 would wrap round to address 0
  // and name a wrong place, so it is shown in hex.
  if (!command.well_formed || command.kind == CommandKind::kOther ||
      command.block > kLastBlockNumber) {
    return "command [" + CdbHex(cdb) + "]";
  }
  if (command.kind == CommandKind::kIdentify) return "identify";
  static constexpr const char* kAreas[] = {"firmware", "data", "settings"};
  char address[16];
  std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(command.Address()));
  return std::string(command.kind == CommandKind::kRead ? "read " : "write ") +
         kAreas[command.area] + " " + address;
}

}  // namespace velmora
