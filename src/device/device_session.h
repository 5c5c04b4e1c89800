// One attached device and everything the program keeps of it while it is
// attached: the transport to its drive, its identity, the dumps of its
// memory with the ranges that could not be read, and the work folder its
// files go to. Jobs are functions over a session; two sessions share nothing
// but the drive registry.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "device/scsi_backend.h"
#include "device/scsi_device.h"

namespace velmora {

class DriveRegistry;

class DeviceSession {
 public:
  // Claims the drive in the registry (when given) for as long as it lives.
  DeviceSession(std::shared_ptr<PassThroughBackend> backend, int drive, std::string work_folder,
                DriveRegistry* registry = nullptr);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  int Drive() const { return drive_; }
  const std::shared_ptr<PassThroughBackend>& Backend() const { return backend_; }
  // A transport on this session's drive, not yet open.
  CScsiDevice MakeDevice() const;

  // The folder this session's files go to, ending in a separator.
  const std::string& WorkFolder() const { return work_folder_; }
  std::string PathOf(std::string_view file_name) const;

  DumpIntegrity& Integrity() { return integrity_; }
  const DumpIntegrity& Integrity() const { return integrity_; }

  // Written by identification, read by the jobs that follow it.
  DeviceIdentity identity;
  std::string fw_dump_path;    // the firmware dump, once taken
  std::string data_dump_path;  // the data dump, once taken

 private:
  std::shared_ptr<PassThroughBackend> backend_;
  int drive_;
  std::string work_folder_;
  DriveRegistry* registry_;
  DumpIntegrity integrity_;
};

}  // namespace velmora
