// The "Настройки меню" button from the user's side: the device's block comes
// into the dialog, the user's choice goes back to the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "device/protocol.h"
#include "app/menu_handlers.h"
#include "app/update_worker.h"
#include "device/device_identity.h"
#include "menu/menu_block.h"
#include "menu/menu_dialog_model.h"
#include "menu/settings_file.h"
#include "res/resource.h"
#include "support/window_fixture.h"

namespace velmora {
namespace {

constexpr std::uint8_t kWrite = kOpWriteBlock;

// Takes every block but keeps its old first byte.
class StubbornDevice : public sim::VirtualDevice {
 public:
  using VirtualDevice::VirtualDevice;
  // Lets the base class carry out the command, then spoils byte 0 after a write. The byte becomes
  // its old value plus 7: starting from 0 it holds 7 after the first write and 14 after the
  // second, whatever the block carried.
  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override {
    std::uint8_t kept;
    {
      // The old byte has to be read before the base call, as a write can replace it. The lock ends
      // with this block, so it is not held while the base class runs the command.
      std::lock_guard lock(mutex_);
      kept = settings_[0];
    }
    const bool ok = VirtualDevice::HandleCommand(cdb, buffer, direction);
    if (cdb[0] == kWrite) {
      std::lock_guard lock(mutex_);
      settings_[0] = static_cast<std::uint8_t>(kept + 7);
    }
    return ok;
  }
};

// A block of valid settings, as a device that was set up in its own menu holds it.
std::array<std::uint8_t, kMenuByteCount> DeviceSettings() {
  // Takes each byte from the default text of the settings file. std::stoi throws on text that does
  // not start with a number, so each default has to be numeric.
  std::array<std::uint8_t, kMenuByteCount> bytes{};
  for (int i = 0; i < kMenuByteCount; ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::stoi(MenuSettingAt(i).file_default));
  }
  bytes[43] = 1;
  return bytes;
}

// A test connects a device, scripts what the user does in the dialog, and then calls
// OnMenuSettings. The job runs on a worker, so WaitForWorker has to come before any look at what
// was written.
class MenuSettingsButtonTest : public testing::WindowTest {
 protected:
  // Attaches a simulated device to slot 0 and identifies it with the same model and firmware
  // version, so session and device agree. The settings are stored last, straight into the device's
  // memory, and so do not count as a write command.
  std::shared_ptr<sim::VirtualDevice> Connect(int model, std::array<std::uint8_t, 4> fw) {
    auto device = Attach(0, [&] {
      auto config = testing::ConfigFor(model);
      config.fw_version = fw;
      return config;
    }());
    Identify(model, fw);
    const auto settings = DeviceSettings();
    std::copy(settings.begin(), settings.end(), BlockOf(*device));
    return device;
  }
  // Points into the device's own storage, so writing through the result changes the device. Model
  // 8 keeps the block in data memory at 0x7FC000, model 5 in the separate settings area.
  static std::uint8_t* BlockOf(sim::VirtualDevice& device) {
    return MenuLocationFor(device.Config().model) == MenuLocation::kB
               ? device.Data().data() + 0x7FC000
               : device.Settings().data();
  }
  // The user opens the dialog, picks entries (byte → position) and presses OK.
  void UserPicks(std::vector<std::pair<int, int>> picks) {
    // The script runs the real dialog model on the window's folder, so the settings file is read
    // and written as in use. The picks are captured by value because the script runs after this
    // method has returned.
    port_.SetMenuDialogScript(
        [picks](const DeviceIdentity& identity,
                const std::string& folder) -> std::optional<std::array<std::uint8_t, 45>> {
          MenuDialogModel dialog(folder);
          dialog.OnInitDialog(identity.nModel, identity.abFwVersion);
          for (auto [byte, position] : picks) dialog.Select(byte, position);
          EXPECT_TRUE(dialog.OnOk());
          return dialog.BuildSendBlock();
        });
  }
};

TEST_F(MenuSettingsButtonTest, ChosenValuesReachTheDeviceOnBothLocations) {
  for (int model : {8, 5}) {
    SCOPED_TRACE(model);
    auto device = Connect(model, {0, 2, 0, 0});
    UserPicks({{8, 28}, {12, 0}, {31, 1}, {34, 2}, {40, 0}, {41, 24}});
    OnMenuSettings(window_);
    WaitForWorker();

    // A pick is a list position, not the byte itself. Position 28 of byte 8 does give 28, but
    // position 2 of byte 34 gives 3 and position 0 of byte 40 gives 12.
    auto expected = DeviceSettings();
    expected[8] = 28;
    expected[12] = 0;
    expected[31] = 1;
    expected[34] = 3;
    expected[40] = 12;
    expected[41] = 24;
    const std::uint8_t* block = BlockOf(*device);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block));
    // The 45 settings are followed by zeros up to byte 1019. The last four bytes are left out here
    // because byte 1023 differs by model.
    EXPECT_TRUE(std::all_of(block + 45, block + 1020, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(block[1023], model == 8 ? 0x13 : 0x00);
    EXPECT_EQ(window_.m_nJob.load(), model == 8 ? JOB_MENU_DATA : JOB_MENU);
    EXPECT_EQ(window_.m_bMenuMode.load(), 1);
    EXPECT_EQ(device->CountOf(kWrite), 1);
    EXPECT_TRUE(port_.Status(0).texts.empty()) << "a job from the dialog leaves the display alone";
    EXPECT_TRUE(port_.Control(IDC_RADIO_MENU).enabled);
  }
}

TEST_F(MenuSettingsButtonTest, OkWithoutAChangeWritesNothingButEntersMenuMode) {
  auto device = Connect(8, {0, 2, 0, 0});
  BlockOf(*device)[17] = 0xFF;  // a value no list shows stays as it is
  // A package was chosen for the full update before the dialog.
  port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  port_.SetText(IDC_PACKAGE_PATH, "BrisalS_F0300_V0102_D220115_S0004.bin");
  UserPicks({});
  OnMenuSettings(window_);
  WaitForWorker();
  EXPECT_EQ(port_.MenuDialogRuns(), 1);
  EXPECT_EQ(device->CountOf(kWrite), 0);
  // No job ran, so the value is still JOB_MENU; after a real run model 8 ends with JOB_MENU_DATA,
  // as the test above shows.
  EXPECT_EQ(window_.m_nJob.load(), JOB_MENU);
  EXPECT_EQ(window_.m_bMenuMode.load(), 1);
  // The radios show what the upload button now writes: the menu settings.
  EXPECT_TRUE(port_.IsChecked(IDC_RADIO_MENU));
  EXPECT_FALSE(port_.IsChecked(IDC_RADIO_FULL_UPDATE));
  EXPECT_FALSE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
  // Byte 17 is the OSL key. Its 0xFF reads back as -1, the same byte taken as signed, and not as
  // the fallback 0.
  EXPECT_EQ(ReadProfileInt(Folder(), kMenuSection, "OSL", "0"), -1);
}

TEST_F(MenuSettingsButtonTest, CancelWritesNothingAndKeepsTheMode) {
  auto device = Connect(5, {0, 1, 1, 2});
  port_.SetMenuDialogScript([](const DeviceIdentity&, const std::string&) {
    // An empty optional stands for Cancel; OK returns a block.
    return std::optional<std::array<std::uint8_t, 45>>();
  });
  OnMenuSettings(window_);
  EXPECT_EQ(port_.MenuDialogRuns(), 1);
  EXPECT_EQ(device->CountOf(kWrite), 0);
  EXPECT_EQ(window_.m_bMenuMode.load(), 0);
  EXPECT_TRUE(port_.Control(IDC_RADIO_MENU).enabled);

  // Switched off by hand first, so that the check below would notice if Cancel enabled it.
  port_.Enable(IDC_RADIO_MENU, false);
  session_->identity.bOldHardware = 1;
  OnMenuSettings(window_);
  EXPECT_FALSE(port_.Control(IDC_RADIO_MENU).enabled) << "an old device gets it only after OK";
}

TEST_F(MenuSettingsButtonTest, AFailedBlockReadOpensNoDialog) {
  // The session knows a model, but no device answers the block read that comes before the dialog.
  Identify(8);  // nothing attached
  UserPicks({{8, 28}});
  OnMenuSettings(window_);
  EXPECT_EQ(port_.MenuDialogRuns(), 0);
  EXPECT_EQ(port_.Status(0).text, "Ошибка соединения!!");
  EXPECT_FALSE(std::filesystem::exists(SettingsFilePath(Folder())))
      << "no invented values in the file";
  EXPECT_EQ(window_.m_bMenuMode.load(), 0);
}

TEST_F(MenuSettingsButtonTest, AnUnwritableSettingsFileStartsNoJob) {
  auto device = Connect(8, {0, 2, 0, 0});
  // The file cannot take the user's choice: the job would write the old values.
  port_.SetMenuDialogScript([](const DeviceIdentity& identity, const std::string& folder) {
    MenuDialogModel dialog(folder);
    dialog.OnInitDialog(identity.nModel, identity.abFwVersion);
    dialog.Select(8, 28);
    std::filesystem::remove(SettingsFilePath(folder));
    // A folder under the file's name makes the write in OnOk fail.
    std::filesystem::create_directory(SettingsFilePath(folder));
    EXPECT_FALSE(dialog.OnOk());
    // The block is returned as after a normal OK, so it is not an empty result that keeps the job
    // from starting.
    return std::optional(dialog.BuildSendBlock());
  });
  OnMenuSettings(window_);
  WaitForWorker();
  EXPECT_EQ(device->CountOf(kWrite), 0);
  ASSERT_EQ(port_.Messages().size(), 1u);
  EXPECT_NE(port_.Messages()[0].text.find("Parameters.ini"), std::string::npos);
  // 16 is the value Connect stored; the picked 28 never arrived.
  EXPECT_EQ(BlockOf(*device)[8], 16);

  // Already unwritable when the button copies the device's block: no dialog at all.
  RecordingWindowPort port;
  // A second window with a port of its own counts dialogs and messages from zero. It shares the
  // folder, where the directory still blocks the settings file.
  MainWindow window(port);
  window.backend = backend_;
  window.work_folder = Folder();
  window.SetSession(session_);
  OnMenuSettings(window);
  EXPECT_EQ(port.MenuDialogRuns(), 0);
  EXPECT_EQ(port.Messages().size(), 1u);
}

TEST_F(MenuSettingsButtonTest, ADeviceThatNeverReadsBackEqualFailsTheJob) {
  // Connect would attach a plain simulated device, so this one is put on slot 0 by hand.
  auto device = std::make_shared<StubbornDevice>(testing::ConfigFor(5));
  backend_->Attach(0, device);
  Identify(5);
  std::fill(device->Settings().begin(), device->Settings().end(), 0);
  // A real change is needed, since OK with an unchanged block writes nothing.
  UserPicks({{8, 1}});
  OnMenuSettings(window_);
  WaitForWorker();
  EXPECT_EQ(device->CountOf(kWrite), kMenuWriteLimit);
  EXPECT_EQ(port_.Status(0).text, "Oшибка проверить");
}

TEST_F(MenuSettingsButtonTest, NothingHappensWhileAJobRuns) {
  auto device = Connect(8, {0, 2, 0, 0});
  window_.m_bWorkerRunning = true;
  OnMenuSettings(window_);
  window_.m_bWorkerRunning = false;
  // Not even the block read may reach the device, as the running job is using it.
  EXPECT_EQ(device->CommandCount(), 0);
  EXPECT_EQ(port_.MenuDialogRuns(), 0);
}

}  // namespace
}  // namespace velmora
