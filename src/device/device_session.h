// One attached device and everything the program keeps of it while it is
// attached: the transport to its drive, its identity, the dumps of its
// memory with the ranges that could not be read, the work folder and the
// session's own folder of files. Jobs are functions over a session; two
// sessions share nothing but the drive registry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "device/scsi_backend.h"
#include "device/scsi_device.h"
#include "device/session_folder.h"

namespace velmora {

class DriveRegistry;

class DeviceSession {
 public:
  // Claims the drive in the registry (when given) for as long as it lives,
  // and holds the drive open as long: the device is this process's from
  // the session's start to its end, so no other program takes it between two
  // of the session's jobs (the transports of the jobs share the handle).
  DeviceSession(std::shared_ptr<PassThroughBackend> backend, int drive, std::string work_folder,
                DriveRegistry* registry = nullptr);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  int Drive() const { return drive_; }
  const std::shared_ptr<PassThroughBackend>& Backend() const { return backend_; }
  // Whether the session holds its drive open: false when the device had
  // gone, or another program had it, when the session began.
  bool HoldsDevice() const { return hold_ != kInvalidHandle; }
  // A transport on this session's drive, not yet open (for Identify, which
  // opens and closes it itself).
  CScsiDevice MakeDevice() const;
  // A transport on this session's drive, opened; IsOpen() tells whether it
  // did. The handle closes when the object goes. A drive that does not open
  // shows up as failed commands.
  CScsiDevice OpenDevice() const;

  // The work folder (backups, settings, downloads), ending in a separator.
  const std::string& WorkFolder() const { return work_folder_; }
  // A file of the session's own folder (dumps and read-backs): no other
  // session, of this program or another, reads or writes it.
  std::string PathOf(std::string_view file_name) const;
  // Why the session's own folder could not be made (a read-only work
  // folder, say); empty when it was.
  const std::string& FilesProblem() const { return files_.Problem(); }
  // The session's folder goes with the session; these keep or drop its
  // files earlier (the window's Enter keeps the dumps in the work folder).
  void MoveFilesToWorkFolder(const std::vector<std::string>& names) const {
    files_.MoveFilesTo(work_folder_, names);
  }
  void RemoveFiles() { files_.Remove(); }

  DumpIntegrity& Integrity() { return integrity_; }
  const DumpIntegrity& Integrity() const { return integrity_; }

  // What a scan found on the drive becomes the session's identity: the
  // old-hardware rule applied (an unknown model code is an old model 4), and
  // the model's catalogue row kept for the jobs that follow.
  void Adopt(const DeviceIdentity& found);
  // Identifies the drive again (after a job that wrote) and adopts what it
  // answers; the dumps no longer show the device. False when it does not
  // answer as the device (the identity is left as it was).
  [[nodiscard]] bool IdentifyAgain();
  // The catalogue row of the model the session holds.
  const ModelInfo& Model() const;

  // Written by identification, read by the jobs that follow it.
  DeviceIdentity identity;
  std::string fw_dump_path;    // the firmware dump, once taken
  std::string data_dump_path;  // the data dump, once taken

 private:
  std::shared_ptr<PassThroughBackend> backend_;
  int drive_;
  std::string work_folder_;
  DriveRegistry* registry_;
  PassThroughHandle hold_ = kInvalidHandle;
  SessionFolder files_;
  DumpIntegrity integrity_;
  const ModelInfo* model_ = nullptr;  // the row of identity.nModel, once adopted
};

}  // namespace velmora
