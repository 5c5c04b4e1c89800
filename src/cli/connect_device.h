// The start of every verb that works on the device: find it, identify it as
// the window's search would, and open a session on it.
#pragma once

#include <memory>

#include "cli/cli.h"
#include "device/device_session.h"

namespace velmora::cli {

// A session on the identified device (old-type rule applied), or nothing
// after what went wrong has been printed ("No device found." or "{}"; a work
// folder the session cannot keep its files in); the caller then returns
// FailureCode().
class Connection {
 public:
  Connection(std::unique_ptr<DeviceSession> session, int failure)
      : session_(std::move(session)), failure_(failure) {}
  explicit operator bool() const { return session_ != nullptr; }
  DeviceSession& operator*() const { return *session_; }
  DeviceSession* operator->() const { return session_.get(); }
  int FailureCode() const { return failure_; }

 private:
  std::unique_ptr<DeviceSession> session_;
  int failure_;
};
Connection ConnectDevice(const GlobalOptions& options, bool wait);

// Counts code points, so that Cyrillic texts line up in columns.
int DisplayWidth(std::string_view text);
std::string PadRight(std::string_view text, int width);

}  // namespace velmora::cli
