// The seam below CScsiDevice: a pass-through backend opens drive N, runs one
// 12-byte command block with a 1024-byte buffer in one direction, and closes.
// Whoever scans or opens sessions holds a backend object and hands it on;
// there is no backend of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "device/device_error.h"

namespace velmora {

using PassThroughHandle = std::intptr_t;
inline constexpr PassThroughHandle kInvalidHandle = -1;

enum class DataDirection { kIn, kOut };

inline constexpr int kCdbLength = 12;
inline constexpr int kTransferLength = 1024;
inline constexpr int kSenseLength = 32;
inline constexpr unsigned kCommandTimeoutSeconds = 5;  // the default
inline constexpr unsigned kMinCommandTimeoutSeconds = 1;
inline constexpr unsigned kMaxCommandTimeoutSeconds = 600;

// Whether a drive whose SCSI vendor reads so could be the device (the udev
// rule's match: the device's INQUIRY vendor field reads "Firmware"). Only such
// a drive earns the user a word when it is refused or held by another program.
bool VendorCouldBeTheDevice(std::string_view vendor);

class PassThroughBackend {
 public:
  virtual ~PassThroughBackend() = default;
  // Opens drive N for reading and writing; kInvalidHandle on failure. A drive
  // that could be the device is opened for this process alone: the host
  // backends share one system handle among the opens of one drive within the
  // process and keep every other program out while any of them is open.
  virtual PassThroughHandle Open(int drive) = 0;
  // Runs one command; true only when the device completed it with good
  // status. On failure `error` (when given) says what went wrong: no answer,
  // a check condition with its sense key, refused access, a short transfer or
  // a drive that has gone.
  [[nodiscard]] virtual bool Execute(PassThroughHandle handle,
                                     std::span<const std::uint8_t, kCdbLength> cdb,
                                     std::span<std::uint8_t> buffer, DataDirection direction,
                                     unsigned timeout_seconds, DeviceErrorInfo* error) = 0;
  virtual void Close(PassThroughHandle handle) = 0;

  // Set when a node that could be the device could not be opened, or a
  // command was refused, for lack of rights: the search and the command line
  // use it to tell the user what to do.
  virtual bool AccessDeniedSeen() const { return access_denied_.load(); }
  virtual void NoteAccessDenied() { access_denied_.store(true); }
  virtual void ClearAccessDenied() { access_denied_.store(false); }

  // Whether the last open of drive N failed because another program holds
  // the device there (a drive that could be the device only). Set by the
  // open that meets the busy device, cleared by one that opens the drive or
  // finds it absent: a busy drive is tried again, never given up.
  virtual bool DriveBusy(int drive) const;
  virtual void NoteDriveBusy(int drive, bool busy);

  // How long one device command may take before the host gives up on it
  // (--command-timeout). Values outside 1..600 are refused (false).
  virtual unsigned CommandTimeout() const { return timeout_.load(); }
  [[nodiscard]] virtual bool SetCommandTimeout(unsigned seconds);

 private:
  std::atomic<bool> access_denied_{false};
  std::atomic<std::uint32_t> busy_drives_{0};  // bit N: drive N
  std::atomic<unsigned> timeout_{kCommandTimeoutSeconds};
};

// The host's own pass-through (SG_IO on Linux, SCSI pass-through on Windows).
std::shared_ptr<PassThroughBackend> MakeHostBackend();

}  // namespace velmora
