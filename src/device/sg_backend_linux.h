// Pass-through on Linux: drive N is the SCSI generic node /dev/sgN, each
// command one SG_IO request.
//
// A node that could be the device is opened with O_EXCL: the sg driver then
// lets nobody else open it until it is closed, and, as O_NONBLOCK is given,
// answers EBUSY at once to an open while any other opener has it. The opens
// of one node within this process share one descriptor (SharedDriveHandles).
// Other vendors' nodes are opened as before, shared: the scan must not lock
// the user's own disks away from their programs, even for a moment.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "device/scsi_backend.h"
#include "device/shared_drive_handles.h"

struct sg_io_hdr;

namespace velmora {

class SgBackend : public PassThroughBackend {
 public:
  // The system calls, replaceable so that the request can be checked without hardware.
  using OpenFn = std::function<int(const char* path, int flags)>;
  using IoctlFn = std::function<int(int fd, sg_io_hdr* request)>;
  using CloseFn = std::function<int(int fd)>;
  // The SCSI vendor of drive N's node as sysfs gives it ("" when unknown).
  using VendorFn = std::function<std::string(int drive)>;

  SgBackend();
  SgBackend(OpenFn open_fn, IoctlFn ioctl_fn, CloseFn close_fn, VendorFn vendor_fn = {});

  static std::string NodePath(int drive);
  // Reads /sys/class/scsi_generic/sgN/device/vendor.
  static std::string SysfsVendor(int drive);
  // Whether a node of this vendor could be the device (the udev rule's match):
  // only such a node refused for lack of rights earns the hint to install the
  // rule, and only such a node is reported busy.
  static bool CouldBeTheDevice(const std::string& vendor);
  // The flags drive N's node is opened with, for a node of this vendor
  // ("" when unknown: opened exclusively, as it may be the device).
  static int OpenFlags(const std::string& vendor);

  PassThroughHandle Open(int drive) override;
  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds, DeviceErrorInfo* error) override;
  void Close(PassThroughHandle handle) override;

 private:
  OpenFn open_;
  IoctlFn ioctl_;
  CloseFn close_;
  VendorFn vendor_;
  std::mutex mutex_;
  SharedDriveHandles handles_;
};

}  // namespace velmora
