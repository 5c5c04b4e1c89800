// Pass-through on Windows: drive N is \\.\PhysicalDriveN, each command one
// IOCTL_SCSI_PASS_THROUGH_DIRECT request. Built only on Windows.
// windows.h first: the pass-through headers build on its types.
#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "device/scsi_backend.h"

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

class WindowsBackend : public PassThroughBackend {
 public:
  PassThroughHandle Open(int drive) override {
    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", drive);
    HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_ACCESS_DENIED) NoteAccessDenied();
      return kInvalidHandle;
    }
    return reinterpret_cast<PassThroughHandle>(handle);
  }

  bool Execute(PassThroughHandle handle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction,
               unsigned timeout_seconds) override {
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
      if (GetLastError() == ERROR_ACCESS_DENIED) NoteAccessDenied();
      return false;
    }
    // A device that answers CHECK CONDITION has not done the command.
    return record.spt.ScsiStatus == 0;
  }

  void Close(PassThroughHandle handle) override { CloseHandle(reinterpret_cast<HANDLE>(handle)); }
};

}  // namespace

std::shared_ptr<PassThroughBackend> MakeHostBackend() { return std::make_shared<WindowsBackend>(); }

}  // namespace velmora
