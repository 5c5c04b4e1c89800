// The menu settings block on the device: where it lives, the button's read,
// and the menu job's write with read-back.
#include <algorithm>
#include <mutex>

#include "device/scsi_device.h"
#include "device/shared_state.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"

namespace velmora {
namespace {

std::mutex g_blocks_mutex;
MenuBlockBytes g_receive_block{};
MenuBlockBytes g_send_block{};

void StoreSendBlock(const MenuBlockBytes& block) {
  std::lock_guard lock(g_blocks_mutex);
  g_send_block = block;
}

}  // namespace

MenuBlockBytes BuildMenuBlock(const SettingsFileSnapshot& file, MenuLocation location) {
  const MenuLocationInfo where = MenuLocationDetails(location);
  MenuBlockBytes block{};
  for (int i = 0; i < kMenuByteCount; ++i) {
    const MenuSetting& s = MenuSettingAt(i);
    block[i] = static_cast<std::uint8_t>(file.ReadInt(kMenuSection, s.key, s.file_default));
  }
  if (where.trailer) std::copy(kMenuBlockTrailer.begin(), kMenuBlockTrailer.end(), block.end() - 4);
  return block;
}

void SetMenuSendBlock(const MenuBlockBytes& block) { StoreSendBlock(block); }

MenuLocation MenuLocationFor(int model) { return ModelFor(model).menu_location; }

MenuLocationInfo MenuLocationDetails(MenuLocation location) {
  if (location == MenuLocation::kB) return {AREA_DATA, kMenuAddressB, true};
  return {AREA_SETTINGS, kMenuAddressA, false};
}

MenuBlockBytes MenuReceiveBlock() {
  std::lock_guard lock(g_blocks_mutex);
  return g_receive_block;
}

MenuBlockBytes MenuSendBlock() {
  std::lock_guard lock(g_blocks_mutex);
  return g_send_block;
}

void SetMenuSendBytes(const std::array<std::uint8_t, kMenuByteCount>& bytes) {
  std::lock_guard lock(g_blocks_mutex);
  std::copy(bytes.begin(), bytes.end(), g_send_block.begin());
}

void SetMenuReceiveBlock(const MenuBlockBytes& block) {
  std::lock_guard lock(g_blocks_mutex);
  g_receive_block = block;
}

void ResetMenuBlocks() {
  std::lock_guard lock(g_blocks_mutex);
  g_receive_block.fill(0);
  g_send_block.fill(0);
}

bool ReadMenuBlock() {
  const MenuLocationInfo where = MenuLocationDetails(MenuLocationFor(g_Device.nModel));
  CScsiDevice device;
  device.SetDrive(g_nDeviceDrive);
  MenuBlockBytes block{};
  const bool ok = device.Open() && device.ReadBlock(block, where.area, where.address);
  device.Close();
  if (!ok) return false;
  std::lock_guard lock(g_blocks_mutex);
  g_receive_block = block;
  return true;
}

bool MirrorReceiveBlockToFile() {
  const MenuBlockBytes block = MenuReceiveBlock();
  std::vector<std::pair<const char*, int>> values;
  for (int i = 0; i < kMenuByteCount; ++i) {
    values.emplace_back(MenuSettingAt(i).key, static_cast<std::int8_t>(block[i]));
  }
  return WriteProfileInts(kMenuSection, values);
}

int WriteMenuBlock(CScsiDevice& device, MenuLocation location) {
  StoreSendBlock(BuildMenuBlock(SettingsFileSnapshot::Load(), location));
  return WriteSendBlock(device, location);
}

int WriteSendBlock(CScsiDevice& device, MenuLocation location) {
  const MenuLocationInfo where = MenuLocationDetails(location);
  const MenuBlockBytes block = MenuSendBlock();
  MenuBlockBytes read_back{};
  for (int writes = 1;; ++writes) {
    // A failed write shows up in the read-back, which is what decides.
    device.WriteBlock(block, where.area, where.address);
    read_back.fill(0);
    if (!device.ReadBlock(read_back, where.area, where.address)) return 2;
    if (read_back == block) return 0;
    if (writes >= kMenuWriteLimit) return 1;
  }
}

}  // namespace velmora
