// The menu settings block on the device: where it lives, the button's read,
// and the menu job's write with read-back.
#include <algorithm>
#include <utility>
#include <vector>

#include "device/device_session.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "res/engine_texts.h"

namespace velmora {

MenuLocation MenuLocationFor(int model) { return ModelFor(model).menu_location; }

MenuLocationInfo MenuLocationDetails(MenuLocation location) {
  const MenuBlockPlace place = MenuBlockAtLocation(location);
  return {place.area, place.address, location == MenuLocation::kB};
}

// An empty result means the retries were used up, so a caller can't mistake the zero-filled block
// for settings the device holds.
std::optional<MenuBlockBytes> ReadMenuBlock(DeviceSession& session) {
  const MenuLocationInfo where = MenuLocationDetails(MenuLocationFor(session.identity.nModel));
  CScsiDevice device = session.OpenDevice();
  MenuBlockBytes block{};
  if (!device.ReadBlockWithRetries(block, where.area, where.address)) return std::nullopt;
  return block;
}

bool MirrorBlockToFile(const MenuBlockBytes& block, const std::string& folder) {
  std::vector<std::pair<const char*, int>> values;
  for (int i = 0; i < kMenuByteCount; ++i) {
    // The byte goes into the file as a signed number: 200 is written as -56 and 255 as -1.
    // BuildMenuBlock's cast to an unsigned byte undoes this, so -56 becomes 200 again.
    values.emplace_back(MenuSettingAt(i).key, static_cast<std::int8_t>(block[i]));
  }
  return WriteProfileInts(folder, kMenuSection, values);
}

MenuBlockBytes BuildMenuBlock(const SettingsFileSnapshot& file, MenuLocation location) {
  const MenuLocationInfo where = MenuLocationDetails(location);
  MenuBlockBytes block{};
  for (int i = 0; i < kMenuByteCount; ++i) {
    const MenuSetting& s = MenuSettingAt(i);
    // A missing key takes its row's default text. The cast keeps only the low eight bits, so a
    // hand-edited 300 becomes 44 instead of being refused.
    block[i] = static_cast<std::uint8_t>(file.ReadInt(kMenuSection, s.key, s.file_default));
  }
  // Only location kB carries the trailer. It goes in after the settings loop, so it has the last
  // word on the final four bytes.
  if (where.trailer) std::copy(kMenuBlockTrailer.begin(), kMenuBlockTrailer.end(), block.end() - 4);
  return block;
}

// Either problem is set and no block is built, or the block comes from the same single reading
// that was checked. Callers must look at problem first.
MenuFileBlock PrepareMenuBlock(const std::string& folder, MenuLocation location) {
  const SettingsFileSnapshot file = SettingsFileSnapshot::Load(folder);
  MenuFileBlock prepared;
  switch (file.State()) {
    case SettingsFileState::kMissing:
      prepared.problem = txt::kMenuFileMissing;
      return prepared;
    case SettingsFileState::kUnreadable:
      prepared.problem = txt::kMenuFileUnreadable;
      return prepared;
    case SettingsFileState::kLoaded:
      break;
  }
  if (!file.HasSection(kMenuSection)) {
    prepared.problem = txt::kMenuSectionMissing;
    return prepared;
  }
  prepared.block = BuildMenuBlock(file, location);
  return prepared;
}

// Each round writes, reads back and compares the whole block. A mismatch leads to another write
// until kMenuWriteLimit is reached; with a limit of 3, the third mismatch returns
// kCodeVerifyFailed. A failed read ends the loop at once, since nothing can then be compared.
int WriteMenuBlock(CScsiDevice& device, MenuLocation location, const MenuBlockBytes& block) {
  const MenuLocationInfo where = MenuLocationDetails(location);
  MenuBlockBytes read_back{};
  for (int writes = 1;; ++writes) {
    // A failed write shows up in the read-back, which is what decides.
    (void)device.WriteBlock(block, where.area, where.address);
    // Cleared each round so that the comparison can't rest on bytes left from the previous read.
    read_back.fill(0);
    if (!device.ReadBlock(read_back, where.area, where.address)) return kCodeReadFailed;
    if (read_back == block) return kCodeWritten;
    if (writes >= kMenuWriteLimit) return kCodeVerifyFailed;
  }
}

ComponentEnd WriteMenuSettings(DeviceSession& session, const MenuBlockBytes& block,
                               JobObserver& observer, const CancelToken& cancel) {
  // This must come before the device is opened: a refusal still reports the component's end to the
  // observer, but no writing stage.
  if (!cancel.BeginWriting()) {
    // Stopped before anything went to the device.
    ComponentEnd end;
    end.outcome = STEP_FAILED;
    end.code = kCodeStopped;
    end.failure = ResultCodeText(kCodeStopped);
    observer.OnComponentEnded(Component::kMenu, end);
    return end;
  }
  observer.OnStage(Component::kMenu, Stage::kWriting);
  CScsiDevice device = session.OpenDevice();
  ComponentEnd end;
  end.code = WriteMenuBlock(device, MenuLocationFor(session.identity.nModel), block);
  // Set whatever the code says, because even a failed verification comes after at least one write
  // attempt.
  end.touched = true;
  end.outcome = end.code == kCodeWritten ? STEP_UPDATED : STEP_FAILED;
  end.failure = ResultCodeText(end.code);
  // In this case the failed read was the last call on the device, so LastError still belongs to
  // it.
  if (end.code == kCodeReadFailed) end.device_error = device.LastError();
  observer.OnComponentEnded(Component::kMenu, end);
  return end;
}

}  // namespace velmora
