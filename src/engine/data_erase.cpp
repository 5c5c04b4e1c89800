/*
 * Overwrites the data area block by block with 0xFF and reports the run to an observer. Both
 * public overloads go through EraseBlocks, which opens the device, passes the cancel token's gate
 * and then writes upwards from address 0 until the end, a refused block or a stop. The overload
 * with a backup policy saves the device first, and afterwards closes the backup with the outcome
 * and the written range and marks the data dump untrusted. The count of sent blocks ties the two
 * layers together.
 */
#include "engine/data_erase.h"

#include <array>
#include <cstdint>
#include <vector>

#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

// The erase itself; *sent counts the blocks that went to the device.
int EraseBlocks(DeviceSession& session, JobObserver& observer, const CancelToken& cancel,
                std::uint32_t* sent) {
  const std::uint32_t size = session.Model().data_area_size;
  if (size == 0) return kCodeWritten;
  CScsiDevice device = session.OpenDevice();
  observer.OnStage(Component::kDataMemory, Stage::kErasing);
  const bool opened = device.IsOpen();
  // Shared ending for a failed open, a stop between blocks and a refused block. It reads the sent
  // count when called, so touched is false if the device never opened and true once a block has
  // gone out.
  auto report_failure = [&](TextId why) {
    ComponentEnd end;
    end.outcome = STEP_FAILED;
    end.code = kCodeReadFailed;
    end.failure = why;
    end.touched = *sent > 0;
    if (device.LastError().kind != DeviceErrorKind::kNone) end.device_error = device.LastError();
    observer.OnComponentEnded(Component::kDataMemory, end);
    return kCodeReadFailed;
  };
  if (!opened) return report_failure(txt::kConnectionError);
  std::array<std::uint8_t, kBlockSize> erased;
  erased.fill(0xFF);
  std::uint32_t address = 0;
  // The token has to agree before the first block; after that it is asked again ahead of each
  // block, so a stop never splits one.
  if (!cancel.BeginWriting()) {
    // Stopped before the first block: nothing was written.
    ComponentEnd end;
    end.outcome = STEP_FAILED;
    end.code = kCodeReadFailed;
    end.failure = txt::kJobStopped;
    observer.OnComponentEnded(Component::kDataMemory, end);
    return kCodeReadFailed;
  }
  do {
    if (cancel.Cancelled()) return report_failure(txt::kJobStopped);
    // Going on after a refused block would only repeat the refusal thousands
    // of times, each after a command timeout.
    ++*sent;
    // The block is counted before the write because a refused one may still have reached the
    // memory: a refusal of the third block leaves a count of 3 with address at two blocks.
    if (!device.WriteBlock(erased, AREA_DATA, address)) {
      return report_failure(txt::kConnectionError);
    }
    address += kBlockSize;
    observer.OnProgress(address, size);
  } while (address < size);
  ComponentEnd end;
  end.outcome = STEP_UPDATED;
  end.touched = true;
  observer.OnComponentEnded(Component::kDataMemory, end);
  return kCodeWritten;
}

}  // namespace

int EraseDataMemory(DeviceSession& session, JobObserver& observer, const CancelToken& cancel) {
  std::uint32_t sent = 0;
  return EraseBlocks(session, observer, cancel, &sent);
}

int EraseDataMemory(DeviceSession& session, const BackupPolicy& policy, JobObserver& observer,
                    const CancelToken& cancel, BackupMade* backup) {
  if (session.Model().data_area_size == 0) return kCodeWritten;
  if (!BackUpBeforeWriting(session, "erase", policy, observer, backup, &cancel)) return kCodeBackupFailed;
  std::uint32_t sent = 0;
  const int result = EraseBlocks(session, observer, cancel, &sent);
  const std::uint32_t size = session.Model().data_area_size;
  JobEnd end;
  // The token is consulted only after a failure, so a stop requested once the last block is
  // written still gives kUpdated.
  end.outcome = result == kCodeWritten ? StableCode::kUpdated
                : cancel.Cancelled()   ? StableCode::kStopped
                                       : StableCode::kConnectionLost;
  end.results.emplace_back("data", end.outcome);
  // A partial erase records the whole area too, but without a digest, as its contents are then not
  // known.
  if (sent > 0) {
    WrittenRange range;
    range.component = Component::kDataMemory;
    range.area = AREA_DATA;
    range.first = 0;
    range.end = size;
    if (result == kCodeWritten) {
      // Every block holds 0xFF now.
      Sha256 hash;
      const std::vector<std::uint8_t> erased(kBlockSize, 0xFF);
      for (std::uint32_t at = 0; at < size; at += kBlockSize) hash.Update(erased);
      range.sha256 = HexDigest(hash.Final());
    }
    end.after.push_back(range);
  }
  EndBackup(*backup, end, policy);
  // Whatever was reached, the data dump no longer shows the device.
  if (!session.data_dump_path.empty()) {
    session.Integrity().MarkRangeUntrusted(session.data_dump_path, 0,
                                           session.Model().data_area_size);
  }
  return result;
}

}  // namespace velmora
