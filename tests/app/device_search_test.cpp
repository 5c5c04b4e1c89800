#include "app/device_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/main_window.h"
#include "app/recording_window_port.h"
#include "device/device_session.h"
#include "device/drive_registry.h"
#include "device/model_catalogue.h"
#include "device/scsi_backend.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/test_support.h"
#include "versions/device_content.h"
#include "versions/faulty_target.h"

namespace velmora {
namespace {

using Version = std::array<std::uint8_t, 4>;

// Waits for a condition that another thread brings about; false after the deadline.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Drive 0 refuses to open for lack of rights, as /dev/sg0 does without the udev rule.
class DeniedDriveBackend : public VirtualBackend {
 public:
  PassThroughHandle Open(int drive) override {
    if (drive == 0) {
      NoteAccessDenied();
      return kInvalidHandle;
    }
    return VirtualBackend::Open(drive);
  }
};

class DiscoveryThreadTest : public testing::DeviceTest {
 protected:
  void TearDown() override {
    StopDiscovery(window_);
    if (thread_.joinable()) thread_.join();
    testing::DeviceTest::TearDown();
  }

  void Start() {
    // Controls as the window's opening leaves them: the model-dependent ones disabled.
    port_.Enable(IDC_SERVER_DOWNLOAD, false);
    port_.Enable(IDC_VOICE_LIST, false);
    if (!window_.backend) window_.backend = backend_;
    window_.work_folder = Folder();
    window_.m_bDeviceFound = 0;  // not the flag of a search before
    thread_ = std::thread([this] { DiscoveryThread(window_); });
  }

  void WaitFound() {
    ASSERT_TRUE(WaitUntil([this] { return window_.m_bDeviceFound == 1; }));
  }

  int Drive() const {
    const auto session = window_.Session();
    return session ? session->Drive() : -1;
  }

  void Stop() {
    StopDiscovery(window_);
    thread_.join();
  }

  static std::shared_ptr<sim::VirtualDevice> Model8() {
    sim::VirtualDeviceConfig config;
    config.model = 8;
    auto device = std::make_shared<sim::VirtualDevice>(config);
    testing::FillRandom(device->Firmware(), 1);
    testing::FillRandom(device->Data(), 2);
    testing::WriteSignature(device->Firmware(), 0x3FEF0, 8, {0, 3, 0, 1});
    const Version voice{0, 1, 0, 4};
    std::copy(voice.begin(), voice.end(), device->Data().begin());
    testing::WriteDbHeader(device->Data(), 0x410000, "10220115");
    const Version sig{0, 0, 0, 6};
    std::copy(sig.begin(), sig.end(), device->Data().end() - 4);
    return device;
  }

  RecordingWindowPort port_;
  MainWindow window_{port_};
  std::thread thread_;
};

TEST_F(DiscoveryThreadTest, FindsIdentifiesShowsAndParks) {
  sim::VirtualDeviceConfig disk;
  disk.signature = false;
  Attach(0, disk);
  Attach(1, disk);
  backend_->Attach(3, Model8());
  window_.m_bServiceMode = 1;
  // Left over from an earlier identification: the search gives it up.
  window_.SetSession(std::make_shared<DeviceSession>(backend_, 7, Folder(), &window_.registry));
  Start();
  WaitFound();

  EXPECT_EQ(Drive(), 3);
  EXPECT_TRUE(window_.registry.InUse(3));
  EXPECT_EQ(port_.Control(IDC_MODEL_NAME).text, "BRISAL_S");
  EXPECT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v03.01");
  EXPECT_EQ(port_.Control(IDC_INSTALLED_VOICE).text, "v01.04");
  EXPECT_EQ(port_.Control(IDC_INSTALLED_DB).text, "v1.0 220115");
  EXPECT_EQ(port_.Control(IDC_SERVICE_SIG_VERSION).text, "v00.06");
  EXPECT_TRUE(port_.Control(IDC_SERVER_DOWNLOAD).enabled);
  EXPECT_TRUE(port_.Control(IDC_VOICE_LIST).enabled);
  EXPECT_TRUE(port_.Control(IDC_RADIO_SOURCE_LOCAL).enabled);
  EXPECT_FALSE(port_.Control(IDC_VOICE_LIST).entries.empty());

  const auto status = port_.Status(0);
  EXPECT_EQ(status.texts, (std::vector<std::string>{
                              std::string(txt::kSearching), std::string(txt::kReady),
                              std::string(txt::kCheckingVersion), std::string(txt::kReady)}));
  EXPECT_EQ(status.colors[static_cast<int>(StatusColor::kBar)], 0x008000u);
  EXPECT_EQ(status.colors[static_cast<int>(StatusColor::kBarBack)], 0xFFFFFFu);
  EXPECT_EQ(status.position, 0);
  EXPECT_EQ(status.positions[status.positions.size() - 2], 100);
  EXPECT_FALSE(window_.registry.InUse(7));

  // Parked: the thread waits without touching the window until it is released.
  const auto events = port_.Events().size();
  EXPECT_TRUE(thread_.joinable());
  Stop();
  EXPECT_EQ(port_.Events().size(), events);
}

TEST_F(DiscoveryThreadTest, WhatDependsOnTheModel) {
  struct Case {
    int model_byte;
    bool reads;
    bool server;
    std::string name;
  };
  const Case cases[] = {{7, false, true, ""},
                        {2, true, false, "TEVIK"},
                        {0x18, true, true, std::string(txt::kOldHardware)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model_byte);
    sim::VirtualDeviceConfig config;
    config.model = c.model_byte == 7 ? 7 : (c.model_byte == 2 ? 2 : 4);
    config.model_byte = c.model_byte;
    config.fw_version = {0, 1, 0, 5};
    backend_->Detach(0);
    auto device = Attach(0, config);
    Start();
    WaitFound();
    EXPECT_EQ(device->CountOf(0xC8) > 0, c.reads);
    EXPECT_EQ(port_.Control(IDC_MODEL_NAME).text, c.name);
    EXPECT_EQ(port_.Control(IDC_SERVER_DOWNLOAD).enabled, c.server);
    EXPECT_EQ(port_.Control(IDC_VOICE_LIST).enabled, c.server);
    // Not revealed: the signature-block field stays untouched.
    EXPECT_EQ(port_.Control(IDC_SERVICE_SIG_VERSION).text, "");
    if (!c.reads) {
      EXPECT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v01.05");
    }
    Stop();
  }
}

TEST_F(DiscoveryThreadTest, KeepsSearchingUntilStopped) {
  sim::VirtualDeviceConfig disk;
  disk.signature = false;
  auto other = Attach(2, disk);
  Start();
  // A second round means the search went on after finding nothing.
  ASSERT_TRUE(WaitUntil([&] { return other->CountOf(0x12) >= 2; }));
  Stop();
  EXPECT_EQ(window_.m_bDeviceFound, 0);
  EXPECT_EQ(port_.Status(0).texts, (std::vector<std::string>{std::string(txt::kSearching)}));
  EXPECT_FALSE(port_.Control(IDC_RADIO_SOURCE_LOCAL).enabled);
}

TEST_F(DiscoveryThreadTest, TellsWhenDrivesCannotBeOpenedAndFindsTheDeviceLater) {
  auto backend = std::make_shared<DeniedDriveBackend>();
  window_.backend = backend;
  Start();
  ASSERT_TRUE(WaitUntil([&] {
    const auto texts = port_.Status(0).texts;
    return !texts.empty() && texts.back() == txt::kNoAccessHint;
  }));
  // The rights arrive (say, the udev rule): the device on drive 5 is found.
  backend->Attach(5, Model8());
  WaitFound();
  EXPECT_EQ(Drive(), 5);
  EXPECT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v03.01");
}

TEST_F(DiscoveryThreadTest, UnreadableBlocksAreShownAsAConnectionError) {
  auto faulty = std::make_shared<testing::FaultyTarget>(Model8());
  faulty->FailReads(AREA_DATA, 0x410000, -1);
  backend_->Attach(0, faulty);
  Start();
  WaitFound();
  EXPECT_EQ(port_.Control(IDC_INSTALLED_DB).text, txt::kConnectionError);
  EXPECT_EQ(port_.Control(IDC_INSTALLED_VOICE).text, "v01.04");
  EXPECT_EQ(port_.Status(0).texts.back(), txt::kConnectionError);
}

}  // namespace
}  // namespace velmora
