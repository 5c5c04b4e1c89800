#include "device/device_session.h"

#include "device/drive_registry.h"

namespace velmora {
namespace {

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

}  // namespace

DeviceSession::DeviceSession(std::shared_ptr<PassThroughBackend> backend, int drive,
                             std::string work_folder, DriveRegistry* registry)
    : backend_(std::move(backend)),
      drive_(drive),
      work_folder_(WithSeparator(std::move(work_folder))),
      registry_(registry),
      files_(work_folder_, drive_) {
  // A drive a session holds is never offered by the scan: the claim holds.
  if (registry_) (void)registry_->ClaimDriveSlot(drive_);
  if (backend_) hold_ = backend_->Open(drive_);
}

void DeviceSession::Adopt(const DeviceIdentity& found) {
  identity = found;
  ApplyOldHardwareRule(identity);
  model_ = &ModelFor(identity.nModel);
}

bool DeviceSession::IdentifyAgain() {
  CScsiDevice probe = MakeDevice();
  DeviceIdentity found;
  if (!probe.Identify(drive_, found)) return false;
  Adopt(found);
  integrity_.ClearAllDumpIntegrity();
  return true;
}

const ModelInfo& DeviceSession::Model() const {
  // The identity is a plain field: a caller that set it by hand (a test, a
  // virtual device told to answer another model) gets the row of what it set.
  if (model_ && model_->code == identity.nModel) return *model_;
  return ModelFor(identity.nModel);
}

DeviceSession::~DeviceSession() {
  if (hold_ != kInvalidHandle) backend_->Close(hold_);
  if (registry_) registry_->FreeDriveSlot(drive_);
}

CScsiDevice DeviceSession::MakeDevice() const { return CScsiDevice(backend_, drive_); }

CScsiDevice DeviceSession::OpenDevice() const {
  CScsiDevice device(backend_, drive_);
  (void)device.Open();  // the caller asks IsOpen()
  return device;
}

std::string DeviceSession::PathOf(std::string_view file_name) const {
  // Without a folder of its own the session has nowhere to put files: a
  // name in a folder that does not exist makes every write fail.
  const std::string& folder = files_.Path();
  if (folder.empty()) return work_folder_ + "sessions-unavailable/" + std::string(file_name);
  return folder + std::string(file_name);
}

}  // namespace velmora
