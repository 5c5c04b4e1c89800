#include "device/recording_backend.h"

#include <cstdio>

#include "platform/file_search.h"
#include "platform/regular_file.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// What a killed program loses at most, with the writer's batch below: the file
// is made readable this often.
constexpr auto kFlushEvery = std::chrono::milliseconds(200);
// Commands waiting for the writer thread (about 1 KiB each). Past this the
// caller waits, so a disk slower than the device cannot eat the memory.
constexpr std::size_t kMaxQueued = 8192;
// The writer takes the queue in batches: it wakes this often on its own, or
// when this many commands wait. Waking it for every command would cost the
// caller a wake-up of another core per command, which on a virtual machine
// takes longer than the copy of the command's data.
constexpr auto kWriteEvery = std::chrono::milliseconds(20);
constexpr std::size_t kWakeWriterAt = 256;

// Replacing a recording is what a user running the same command twice
// expects; replacing anything else (a typo naming a document) loses it.
std::string RefusalToReplace(const std::string& path) {
  const auto kind = EntryAt(path);
  if (!kind || *kind == EntryKind::kLink) return {};  // a link is replaced, not followed
  if (*kind == EntryKind::kFolder) return path + " is a folder";
  // A FIFO, a socket or a device node: never opened, never removed.
  if (*kind != EntryKind::kFile) {
    return path + " exists and is not a regular file (it is left as it is)";
  }
  // Opened as a regular file only: a FIFO put there meanwhile is not waited on.
  const auto opened = OpenRegularFile(path);
  if (!opened) return {};
  std::FILE* file = opened->file;
  std::array<std::uint8_t, kRecordingMagic.size()> start{};
  const std::size_t got = std::fread(start.data(), 1, start.size(), file);
  std::fclose(file);
  if (got == 0) return {};
  if (!LooksLikeRecording(std::span(start).first(got))) {
    return path + " exists and is no recording (it is left as it is)";
  }
  return {};
}

std::uint64_t MicrosecondsSince(Clock::time_point origin, Clock::time_point t) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(t - origin).count());
}

}  // namespace

RecordingBackend::RecordingBackend(std::shared_ptr<PassThroughBackend> inner,
                                   const std::string& path, const std::string& program,
                                   ProblemHandler on_problem)
    : inner_(std::move(inner)),
      path_(path),
      on_problem_(std::move(on_problem)),
      origin_(Clock::now()) {
  RecordingHeader header;
  header.started_unix_us =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  header.program = program;
  std::string error = RefusalToReplace(path);
  if (error.empty()) {
    auto opened = writer_.Open(path, header);
    if (opened) {
      recording_ = true;
      thread_ = std::thread([this] { WriterLoop(); });
      return;
    }
    error = std::move(opened.error());
  }
  problem_ = "no recording: " + error + "; the job runs unrecorded";
  Report(problem_);
}

RecordingBackend::~RecordingBackend() { (void)Finish(); }  // a problem has been reported

PassThroughHandle RecordingBackend::Open(int drive) {
  const PassThroughHandle handle = inner_->Open(drive);
  if (handle != kInvalidHandle) {
    std::lock_guard lock(mutex_);
    drives_.emplace(handle, drive);
  }
  return handle;
}

void RecordingBackend::Close(PassThroughHandle handle) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = drives_.find(handle); it != drives_.end()) drives_.erase(it);
  }
  inner_->Close(handle);
}

bool RecordingBackend::Execute(PassThroughHandle handle,
                               std::span<const std::uint8_t, kCdbLength> cdb,
                               std::span<std::uint8_t> buffer, DataDirection direction,
                               unsigned timeout_seconds, DeviceErrorInfo* error) {
  RecordedCommand command;
  {
    std::lock_guard lock(mutex_);
    if (!recording_) return inner_->Execute(handle, cdb, buffer, direction, timeout_seconds, error);
    const auto it = drives_.find(handle);
    command.drive = static_cast<std::uint8_t>(it == drives_.end() ? 0xFF : it->second);
  }
  std::copy(cdb.begin(), cdb.end(), command.cdb.begin());
  command.direction = direction;
  if (direction == DataDirection::kOut) command.data.assign(buffer.begin(), buffer.end());
  const auto start = Clock::now();
  command.ok = inner_->Execute(handle, cdb, buffer, direction, timeout_seconds, error);
  const auto end = Clock::now();
  if (direction == DataDirection::kIn) command.data.assign(buffer.begin(), buffer.end());
  command.start_us = MicrosecondsSince(origin_, start);
  command.duration_us = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(MicrosecondsSince(start, end), 0xFFFFFFFF));
  const bool ok = command.ok;
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    queue_room_.wait(lock, [this] { return queue_.size() < kMaxQueued || !recording_; });
    if (!recording_) return ok;
    queue_.push_back(std::move(command));
    ++recorded_;
    wake = queue_.size() == kWakeWriterAt;
  }
  if (wake) wake_writer_.notify_one();
  return ok;
}

void RecordingBackend::WriterLoop() {
  std::vector<RecordedCommand> batch;
  auto last_flush = Clock::now();
  bool unflushed = false;
  bool ok = true;
  for (;;) {
    bool stop = false;
    {
      std::unique_lock lock(mutex_);
      wake_writer_.wait_for(lock, kWriteEvery,
                            [this] { return queue_.size() >= kWakeWriterAt || stopping_; });
      batch.swap(queue_);
      stop = stopping_ && batch.empty();
    }
    queue_room_.notify_all();
    if (stop) break;
    for (const auto& command : batch) {
      if (!writer_.Append(command)) {
        ok = false;
        break;
      }
    }
    unflushed = unflushed || !batch.empty();
    batch.clear();
    if (ok && unflushed && Clock::now() - last_flush >= kFlushEvery) {
      ok = writer_.Flush();
      last_flush = Clock::now();
      unflushed = false;
    }
    if (!ok) break;
  }
  if (ok && writer_.Finish()) return;
  std::string problem;
  {
    std::lock_guard lock(mutex_);
    const bool during_job = !stopping_;
    recording_ = false;
    queue_.clear();
    problem_ = "the recording " + path_ + " is incomplete: " + writer_.Error() +
               (during_job ? "; the job goes on unrecorded" : "");
    problem = problem_;
  }
  queue_room_.notify_all();
  Report(problem);
}

bool RecordingBackend::Finish() {
  {
    std::lock_guard lock(mutex_);
    recording_ = false;
    stopping_ = true;
  }
  wake_writer_.notify_all();
  queue_room_.notify_all();
  if (thread_.joinable()) thread_.join();
  return Problem().empty();
}

std::string RecordingBackend::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

int RecordingBackend::RecordedCount() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

void RecordingBackend::Report(const std::string& problem) {
  if (on_problem_) on_problem_(problem);
}

}  // namespace velmora
