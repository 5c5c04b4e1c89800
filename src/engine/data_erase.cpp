#include "engine/data_erase.h"

#include <array>
#include <cstdint>

#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "res/engine_texts.h"
#include "res/texts.h"

namespace velmora {

int EraseDataMemory(DeviceSession& session, JobObserver& observer, const CancelToken& cancel) {
  const std::uint32_t size = ModelFor(session.identity.nModel).data_area_size;
  if (size == 0) return kCodeWritten;
  CScsiDevice device = session.MakeDevice();
  observer.OnStage(Component::kDataMemory, Stage::kErasing);
  const bool opened = device.Open() != 0;
  auto report_failure = [&](TextId why) {
    ComponentEnd end;
    end.outcome = STEP_FAILED;
    end.code = kCodeReadFailed;
    end.failure = why;
    end.touched = true;
    device.Close();
    observer.OnComponentEnded(Component::kDataMemory, end);
    return kCodeReadFailed;
  };
  if (!opened) return report_failure(txt::kConnectionError);
  std::array<std::uint8_t, kBlockSize> erased;
  erased.fill(0xFF);
  std::uint32_t address = 0;
  do {
    if (cancel.Cancelled()) return report_failure(txt::kJobStopped);
    // Going on after a refused block would only repeat the refusal thousands
    // of times, each after a command timeout.
    if (!device.WriteBlock(erased, AREA_DATA, address)) {
      return report_failure(txt::kConnectionError);
    }
    address += kBlockSize;
    observer.OnProgress(address, size);
  } while (address < size);
  device.Close();
  ComponentEnd end;
  end.outcome = STEP_UPDATED;
  end.touched = true;
  observer.OnComponentEnded(Component::kDataMemory, end);
  return kCodeWritten;
}

int EraseDataMemory(DeviceSession& session, const BackupPolicy& policy, JobObserver& observer,
                    const CancelToken& cancel, BackupMade* backup) {
  if (ModelFor(session.identity.nModel).data_area_size == 0) return kCodeWritten;
  if (!BackUpBeforeWriting(session, "erase", policy, observer, backup)) return kCodeBackupFailed;
  const int result = EraseDataMemory(session, observer, cancel);
  // Whatever was reached, the data dump no longer shows the device.
  if (!session.data_dump_path.empty()) {
    session.Integrity().MarkRangeUntrusted(session.data_dump_path, 0,
                                           ModelFor(session.identity.nModel).data_area_size);
  }
  return result;
}

}  // namespace velmora
