#include "device/sg_backend_linux.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "device/identify_answer.h"
#include "device/protocol.h"

namespace velmora {
namespace {

constexpr int kMaxDrive = 25;

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// The host adapter's status values of sg_io_hdr that tell a timeout and a
// device that has gone (the kernel's DID_TIME_OUT and DID_NO_CONNECT).
constexpr unsigned short kHostNoConnect = 0x01;
constexpr unsigned short kHostTimedOut = 0x03;
// The SCSI status CHECK CONDITION as sg_io_hdr's masked_status gives it, and
// the driver's flag that sense data came back.
constexpr unsigned char kCheckCondition = 0x01;
constexpr unsigned short kDriverSense = 0x08;

}  // namespace

SgBackend::SgBackend()
    : SgBackend([](const char* path, int flags) { return ::open(path, flags); },
                [](int fd, sg_io_hdr* request) { return ::ioctl(fd, SG_IO, request); },
                [](int fd) { return ::close(fd); }) {}

SgBackend::SgBackend(OpenFn open_fn, IoctlFn ioctl_fn, CloseFn close_fn, VendorFn vendor_fn)
    : open_(std::move(open_fn)),
      ioctl_(std::move(ioctl_fn)),
      close_(std::move(close_fn)),
      vendor_(vendor_fn ? std::move(vendor_fn) : VendorFn(&SgBackend::SysfsVendor)) {}

std::string SgBackend::NodePath(int drive) { return "/dev/sg" + std::to_string(drive); }

std::string SgBackend::SysfsVendor(int drive) {
  std::ifstream in("/sys/class/scsi_generic/sg" + std::to_string(drive) + "/device/vendor");
  std::string vendor;
  std::getline(in, vendor);
  return vendor;
}

bool SgBackend::CouldBeTheDevice(const std::string& vendor) {
  return VendorCouldBeTheDevice(vendor);
}

int SgBackend::OpenFlags(const std::string& vendor) {
  // Close-on-exec: a program the window starts (the browser of the logo) must
  // not inherit the device and keep it from everyone after the window is gone.
  const int shared = O_RDWR | O_NONBLOCK | O_CLOEXEC;
  return vendor.empty() || CouldBeTheDevice(vendor) ? shared | O_EXCL : shared;
}

PassThroughHandle SgBackend::Open(int drive) {
  if (drive < 0 || drive > kMaxDrive) return kInvalidHandle;
  // Held across the system's open: a second thread's open of the same node
  // must share the first one's descriptor, not meet it as another opener.
  std::lock_guard lock(mutex_);
  if (const PassThroughHandle shared = handles_.Share(drive); shared != kInvalidHandle) {
    return shared;
  }
  const std::string vendor = vendor_(drive);
  const std::string path = NodePath(drive);
  errno = 0;
  const int fd = open_(path.c_str(), OpenFlags(vendor));
  if (fd < 0) {
    const int error = errno;
    // Other disks belonging to root are no reason to send the user to the
    // rule, nor is another program's use of them any of ours.
    if (IsPermissionError(error) && CouldBeTheDevice(vendor)) NoteAccessDenied();
    NoteDriveBusy(drive, error == EBUSY && CouldBeTheDevice(vendor));
    return kInvalidHandle;
  }
  NoteDriveBusy(drive, false);
  handles_.Add(drive, fd);
  return fd;
}

bool SgBackend::Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
                        std::span<std::uint8_t> buffer, DataDirection direction,
                        unsigned timeout_seconds, DeviceErrorInfo* error) {
  DeviceErrorInfo ignored;
  if (!error) error = &ignored;
  if (handle == kInvalidHandle || buffer.size() < static_cast<std::size_t>(kTransferLength)) {
    *error = {DeviceErrorKind::kGone, 0, "the drive is not open"};
    return false;
  }
  std::uint8_t command[kCdbLength];
  std::memcpy(command, cdb.data(), kCdbLength);
  std::uint8_t sense[kSenseLength] = {};

  sg_io_hdr request{};
  request.interface_id = 'S';
  request.dxfer_direction = direction == DataDirection::kIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  request.cmd_len = kCdbLength;
  request.mx_sb_len = kSenseLength;
  request.dxfer_len = kTransferLength;
  request.dxferp = buffer.data();
  request.cmdp = command;
  request.sbp = sense;
  request.timeout = timeout_seconds * 1000;  // milliseconds

  errno = 0;
  if (ioctl_(static_cast<int>(handle), &request) < 0) {
    const int failure = errno;
    error->text = std::strerror(failure);
    error->kind = IsPermissionError(failure)                   ? DeviceErrorKind::kAccessDenied
                  : failure == ENODEV || failure == ENXIO ||
                          failure == EIO                       ? DeviceErrorKind::kGone
                                                               : DeviceErrorKind::kNoAnswer;
    if (IsPermissionError(failure)) {
      int drive = -1;
      {
        std::lock_guard lock(mutex_);
        drive = handles_.DriveOf(handle);
      }
      if (drive >= 0 && CouldBeTheDevice(vendor_(drive))) NoteAccessDenied();
    }
    return false;
  }
  // A CHECK CONDITION, a transport failure or a driver error each mean the
  // device did not do what was asked, whatever the ioctl itself says.
  if (request.masked_status == kCheckCondition || (request.driver_status & kDriverSense) != 0) {
    *error = CheckConditionFromSense({sense, request.sb_len_wr});
    return false;
  }
  if (request.status != 0 || request.host_status != 0 || request.driver_status != 0) {
    // The host gave up on the command (its timeout) or lost the device.
    error->kind = request.host_status == kHostTimedOut ? DeviceErrorKind::kNoAnswer
                  : request.host_status == kHostNoConnect ? DeviceErrorKind::kGone
                                                          : DeviceErrorKind::kNoAnswer;
    char text[64];
    std::snprintf(text, sizeof text, "status 0x%02X, host 0x%02X, driver 0x%02X", request.status,
                  request.host_status, request.driver_status);
    error->text = text;
    return false;
  }
  const int transferred = kTransferLength - request.resid;
  if (transferred < MinimumTransfer(cdb, direction)) {
    *error = {DeviceErrorKind::kShortTransfer, 0,
              std::to_string(transferred) + " of " + std::to_string(kTransferLength) + " bytes"};
    return false;
  }
  return true;
}

void SgBackend::Close(PassThroughHandle handle) {
  if (handle == kInvalidHandle) return;
  // Closed under the lock: an open of the node right after must not find it
  // still held by this very process.
  std::lock_guard lock(mutex_);
  if (handles_.Release(handle)) close_(static_cast<int>(handle));
}

std::shared_ptr<PassThroughBackend> MakeHostBackend() { return std::make_shared<SgBackend>(); }

}  // namespace velmora
