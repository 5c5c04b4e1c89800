// A pass-through backend that records: it hands every command to the backend
// it wraps (the host's, the virtual device's) and writes the exchange to a
// recording file. Compression and writing run on a thread of their own, so
// a command costs the caller no more than a copy of its data.
//
// A recording that cannot be written never stops the job: the commands go on
// unrecorded, and the problem is reported once, to the handler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/recording_format.h"
#include "device/scsi_backend.h"

namespace velmora {

class RecordingBackend : public PassThroughBackend {
 public:
  using ProblemHandler = std::function<void(const std::string& problem)>;

  // Starts recording to `path`; `program` names the recording program in the
  // file. When the file cannot be created the handler hears it at once.
  RecordingBackend(std::shared_ptr<PassThroughBackend> inner, const std::string& path,
                   const std::string& program, ProblemHandler on_problem);
  ~RecordingBackend() override;  // finishes the recording

  PassThroughHandle Open(int drive) override;
  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds, DeviceErrorInfo* error) override;
  void Close(PassThroughHandle handle) override;
  // Rights, busy drives and the command timeout are the recorded backend's.
  bool AccessDeniedSeen() const override { return inner_->AccessDeniedSeen(); }
  void NoteAccessDenied() override { inner_->NoteAccessDenied(); }
  void ClearAccessDenied() override { inner_->ClearAccessDenied(); }
  bool DriveBusy(int drive) const override { return inner_->DriveBusy(drive); }
  void NoteDriveBusy(int drive, bool busy) override { inner_->NoteDriveBusy(drive, busy); }
  unsigned CommandTimeout() const override { return inner_->CommandTimeout(); }
  bool SetCommandTimeout(unsigned seconds) override { return inner_->SetCommandTimeout(seconds); }

  // Writes what is still queued, ends the recording and closes the file.
  // Commands after this pass through unrecorded. False when the recording
  // could not be written (the handler has heard why).
  [[nodiscard]] bool Finish();
  // Empty while the recording is being written well.
  std::string Problem() const;
  int RecordedCount() const;

 private:
  void WriterLoop();
  void Report(const std::string& problem);

  std::shared_ptr<PassThroughBackend> inner_;
  std::string path_;
  ProblemHandler on_problem_;
  const std::chrono::steady_clock::time_point origin_;

  mutable std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable queue_room_;
  // Open handles and their drives; one handle once per open, since the host
  // backends give every open of one drive the same handle.
  std::multimap<PassThroughHandle, int> drives_;
  std::vector<RecordedCommand> queue_;
  bool recording_ = false;  // false once finished or failed
  bool stopping_ = false;
  std::string problem_;
  int recorded_ = 0;

  RecordingWriter writer_;  // the writer thread's alone after the constructor
  std::thread thread_;
};

}  // namespace velmora
