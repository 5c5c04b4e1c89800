// Pass-through on Windows: drive N is \\.\PhysicalDriveN, each command one
// IOCTL_SCSI_PASS_THROUGH_DIRECT request. Built only on Windows.
//
// A drive that could be the device is opened without sharing: while this
// process has it, any other open fails with a sharing violation, and ours
// fails so while another program has it. The opens of one drive within this
// process share one handle (SharedDriveHandles). Other vendors' disks are
// opened shared, as before, so that the scan never locks them away.

// windows.h first: the pass-through headers build on its types.
#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/scsi_backend.h"
#include "device/shared_drive_handles.h"

namespace velmora {
namespace {

// The request record: the pass-through structure, a filler and the sense area.
// The sense offset and the structure length come from this build's own
// layout (48 and 44 on 32-bit Windows), or the driver refuses the request.
struct PassThroughRecord {
  SCSI_PASS_THROUGH_DIRECT spt;
  ULONG filler;
  UCHAR sense[128];
};

std::string DriveName(int drive) {
  char name[64];
  std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", drive);
  return name;
}

// The SCSI vendor the storage driver reports for drive N ("" when unknown).
// Asked through a handle without read or write access, which no other
// program's sharing mode refuses, so a drive another program holds still
// tells who it is.
std::string DriveVendor(int drive) {
  HANDLE handle = CreateFileA(DriveName(drive).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<char> answer(1024, 0);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                  answer.data(), static_cast<DWORD>(answer.size()), &returned,
                                  nullptr);
  CloseHandle(handle);
  if (!ok || returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return {};
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer.data());
  const DWORD offset = descriptor->VendorIdOffset;
  if (offset == 0 || offset >= returned) return {};
  const char* vendor = answer.data() + offset;
  return std::string(vendor, strnlen(vendor, returned - offset));
}

class WindowsBackend : public PassThroughBackend {
 public:
  PassThroughHandle Open(int drive) override {
    if (drive < 0 || drive > 25) return kInvalidHandle;
    // Held across CreateFile: a second thread's open of the same drive must
    // share the first one's handle, not meet it as another program.
    std::lock_guard lock(mutex_);
    if (const PassThroughHandle shared = handles_.Share(drive); shared != kInvalidHandle) {
      return shared;
    }
    const std::string vendor = DriveVendor(drive);
    const bool exclusive = vendor.empty() || VendorCouldBeTheDevice(vendor);
    HANDLE handle = CreateFileA(DriveName(drive).c_str(), GENERIC_READ | GENERIC_WRITE,
                                exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED) NoteAccessDenied();
      NoteDriveBusy(drive, error == ERROR_SHARING_VIOLATION && VendorCouldBeTheDevice(vendor));
      return kInvalidHandle;
    }
    NoteDriveBusy(drive, false);
    const auto result = reinterpret_cast<PassThroughHandle>(handle);
    handles_.Add(drive, result);
    return result;
  }

  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds, DeviceErrorInfo* error) override {
    DeviceErrorInfo ignored;
    if (!error) error = &ignored;
    PassThroughRecord record;
    std::memset(&record, 0, sizeof record);
    record.spt.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    record.spt.PathId = 0;
    record.spt.TargetId = 0;
    record.spt.Lun = cdb[1];
    record.spt.CdbLength = kCdbLength;
    record.spt.SenseInfoLength = kSenseLength;
    record.spt.DataIn = direction == DataDirection::kIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    record.spt.DataTransferLength = kTransferLength;
    record.spt.TimeOutValue = timeout_seconds;
    record.spt.DataBuffer = buffer.data();
    record.spt.SenseInfoOffset = offsetof(PassThroughRecord, sense);
    std::memcpy(record.spt.Cdb, cdb.data(), kCdbLength);
    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(reinterpret_cast<HANDLE>(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT, &record,
                        sizeof record, &record, sizeof record, &returned, nullptr);
    if (!ok) {
      const DWORD failure = GetLastError();
      if (failure == ERROR_ACCESS_DENIED) NoteAccessDenied();
      error->kind = failure == ERROR_ACCESS_DENIED ? DeviceErrorKind::kAccessDenied
                    : failure == ERROR_SEM_TIMEOUT ? DeviceErrorKind::kNoAnswer
                    : failure == ERROR_DEVICE_NOT_CONNECTED || failure == ERROR_DEV_NOT_EXIST ||
                            failure == ERROR_FILE_NOT_FOUND
                        ? DeviceErrorKind::kGone
                        : DeviceErrorKind::kNoAnswer;
      error->text = "system error " + std::to_string(failure);
      return false;
    }
    // A device that answers CHECK CONDITION has not done the command.
    if (record.spt.ScsiStatus != 0) {
      *error = CheckConditionFromSense({record.sense, record.spt.SenseInfoLength});
      return false;
    }
    return true;
  }

  void Close(PassThroughHandle handle) override {
    if (handle == kInvalidHandle) return;
    std::lock_guard lock(mutex_);
    if (handles_.Release(handle)) CloseHandle(reinterpret_cast<HANDLE>(handle));
  }

 private:
  std::mutex mutex_;
  SharedDriveHandles handles_;
};

}  // namespace

std::shared_ptr<PassThroughBackend> MakeHostBackend() { return std::make_shared<WindowsBackend>(); }

}  // namespace velmora
