/*
 * Runs a menu settings write in a fixed order: the backup first, then the write, then the backup
 * closed with the outcome and the range touched.
 */
#include "engine/menu_job.h"

#include "device/device_session.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "versions/sha256.h"

namespace velmora {

MenuJobResult RunMenuJob(DeviceSession& session, const MenuBlockBytes& block,
                         const BackupPolicy& policy, JobObserver& observer,
                         const CancelToken& cancel) {
  MenuJobResult result;
  // This path skips EndBackup and leaves result.written at its defaults.
  if (!BackUpBeforeWriting(session, "menu", policy, observer, &result.backup, &cancel)) {
    result.backup_refused = true;
    return result;
  }
  result.written = WriteMenuSettings(session, block, observer, cancel);
  JobEnd end;
  end.outcome = StableCodeOf(result.written.outcome, result.written.code);
  end.results.emplace_back("menu", end.outcome);
  // Also entered when the write failed after sending something: the range is then recorded without
  // a hash, so the manifest names the place but claims no contents.
  if (result.written.touched) {
    const MenuLocationInfo where =
        MenuLocationDetails(MenuLocationFor(session.identity.nModel));
    WrittenRange range;
    range.component = Component::kMenu;
    range.area = where.area;
    range.first = where.address;
    range.end = where.address + kBlockSize;
    // Read back equal: the device holds exactly the block.
    if (result.written.code == kCodeWritten) range.sha256 = Sha256Hex(block);
    end.after.push_back(range);
  }
  EndBackup(result.backup, end, policy);
  return result;
}

}  // namespace velmora
