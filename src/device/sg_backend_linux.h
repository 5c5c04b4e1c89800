// Pass-through on Linux: drive N is the SCSI generic node /dev/sgN, each
// command one SG_IO request.
#pragma once

#include <functional>
#include <string>

#include "device/scsi_backend.h"

struct sg_io_hdr;

namespace velmora {

class SgBackend : public PassThroughBackend {
 public:
  // The system calls, replaceable so that the request can be checked without hardware.
  using OpenFn = std::function<int(const char* path, int flags)>;
  using IoctlFn = std::function<int(int fd, sg_io_hdr* request)>;
  using CloseFn = std::function<int(int fd)>;

  SgBackend();
  SgBackend(OpenFn open_fn, IoctlFn ioctl_fn, CloseFn close_fn);

  static std::string NodePath(int drive);

  PassThroughHandle Open(int drive) override;
  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds) override;
  void Close(PassThroughHandle handle) override;

 private:
  OpenFn open_;
  IoctlFn ioctl_;
  CloseFn close_;
};

}  // namespace velmora
