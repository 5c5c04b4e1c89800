#include "device/protocol.h"
#include "app/device_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/main_window.h"
#include "app/package_handlers.h"
#include "app/update_worker.h"
#include "app/window_job_observer.h"
#include "support/recording_window_port.h"
#include "device/device_session.h"
#include "device/drive_registry.h"
#include "device/model_catalogue.h"
#include "device/scsi_backend.h"
#include "res/resource.h"
#include "res/texts.h"
#include "packaging/package_builder.h"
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
    testing::DeviceTest::TearDown();
  }

  void Start() {
    // Controls as the window's opening leaves them: the model-dependent ones disabled.
    port_.Enable(IDC_SERVER_DOWNLOAD, false);
    port_.Enable(IDC_VOICE_LIST, false);
    if (!window_.backend) window_.backend = backend_;
    window_.work_folder = Folder();
    window_.m_bDeviceFound = 0;  // not the flag of a search before
    StartDiscoveryThread(window_);
  }

  void WaitFound() {
    ASSERT_TRUE(WaitUntil([this] { return window_.m_bDeviceFound == 1; }));
  }

  int Drive() const {
    const auto session = window_.Session();
    return session ? session->Drive() : -1;
  }

  void Stop() { StopDiscovery(window_); }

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
  EXPECT_TRUE(window_.search_thread.joinable());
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
    EXPECT_EQ(device->CountOf(kOpReadBlock) > 0, c.reads);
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
  ASSERT_TRUE(WaitUntil([&] { return other->CountOf(kOpIdentify) >= 2; }));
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

// Plugging and unplugging while the window runs: the device that goes away
// takes the window back to its search, the next one is identified without a
// restart, and jobs leave the fields telling what the device now holds.
class HotPlugTest : public DiscoveryThreadTest {
 protected:
  bool WaitSearching() {
    return WaitUntil([this] {
      const auto texts = port_.Status(0).texts;
      return window_.m_bDeviceFound == 0 && !window_.Session() && !texts.empty() &&
             texts.back() == txt::kSearching;
    });
  }

  void ExpectFieldsBlank() {
    for (int id : {IDC_MODEL_NAME, IDC_INSTALLED_FW, IDC_INSTALLED_VOICE, IDC_INSTALLED_DB,
                   IDC_RESULT_FW, IDC_RESULT_VOICE, IDC_RESULT_DB}) {
      EXPECT_EQ(port_.Control(id).text, txt::kTwelveSpaces) << "control " << id;
    }
    EXPECT_FALSE(port_.Control(IDC_SERVER_DOWNLOAD).enabled);
    EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
  }

  // A model 7 device: its versions are those of its identify answer.
  static std::shared_ptr<sim::VirtualDevice> Model7() {
    sim::VirtualDeviceConfig config = testing::ConfigFor(7);
    config.fw_version = {0, 2, 3, 8};
    return std::make_shared<sim::VirtualDevice>(config);
  }
};

TEST_F(HotPlugTest, ADeviceThatLeavesTakesTheWindowBackToTheSearchAndTheNextIsIdentified) {
  // Drive 0 is served first (the lowest); it is pulled 1.5 s after the start,
  // while the device on drive 4 stays plugged in all along.
  VirtualPresence leaves;
  leaves.leave = std::chrono::milliseconds(1500);
  backend_->Attach(0, Model8(), leaves);
  backend_->Attach(4, Model7());
  Start();
  WaitFound();
  EXPECT_EQ(Drive(), 0);
  EXPECT_EQ(port_.Control(IDC_MODEL_NAME).text, "BRISAL_S");

  ASSERT_TRUE(WaitUntil([this] { return Drive() == 4 && window_.m_bDeviceFound == 1; }));
  EXPECT_FALSE(window_.registry.InUse(0));
  EXPECT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v02.38");
  EXPECT_NE(port_.Control(IDC_MODEL_NAME).text, "BRISAL_S");
  // Between the two: the search's text and the fields of the window's start.
  const auto texts = port_.Status(0).texts;
  const auto searching = std::count(texts.begin(), texts.end(), std::string(txt::kSearching));
  EXPECT_EQ(searching, 2);
  bool blanked = false;
  for (const auto& line : port_.Events()) {
    blanked = blanked || line.find(std::string(txt::kTwelveSpaces)) != std::string::npos;
  }
  EXPECT_TRUE(blanked);
}

TEST_F(HotPlugTest, OneMissedAnswerIsNotAnUnplugAndAReplugIsIdentifiedAfresh) {
  auto device = Model8();
  backend_->Attach(0, device);
  Start();
  WaitFound();
  // Two commands without an answer, then it answers again: still the same device.
  device->UnplugAfter(0);
  ASSERT_TRUE(WaitUntil([&] { return device->FailedCount() >= 1; }));
  device->UnplugAfter(-1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(window_.m_bDeviceFound, 1);
  EXPECT_EQ(Drive(), 0);

  // Pulled for good, then plugged back in with a newer firmware.
  backend_->Detach(0);
  ASSERT_TRUE(WaitSearching());
  ExpectFieldsBlank();
  auto newer = Model8();
  testing::WriteSignature(newer->Firmware(), 0x3FEF0, 8, {0, 3, 0, 2});
  backend_->Attach(0, newer);
  WaitFound();
  EXPECT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v03.02");
}

TEST_F(HotPlugTest, AfterAWriteTheFieldsShowWhatTheDeviceNowHolds) {
  auto device = Model8();
  backend_->Attach(0, device);
  Start();
  WaitFound();
  ASSERT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v03.01");
  // A job that writes a newer firmware signature and reports it as written.
  ASSERT_TRUE(StartWorker(window_, [this, device] {
    WindowJobObserver observer(window_, {});
    observer.OnStage(Component::kFirmware, Stage::kWriting);
    const auto session = window_.Session();
    std::vector<std::uint8_t> block(device->Firmware().begin() + 0x3FC00,
                                    device->Firmware().begin() + 0x40000);
    std::vector<std::uint8_t> patched = device->Firmware();
    testing::WriteSignature(patched, 0x3FEF0, 8, {0, 3, 0, 9});
    std::copy(patched.begin() + 0x3FC00, patched.begin() + 0x40000, block.begin());
    CScsiDevice transport = session->MakeDevice();
    ASSERT_EQ(transport.Open(), 1);
    ASSERT_EQ(transport.WriteBlock(block, AREA_FIRMWARE, 0x08000000 + 0x3FC00), 1);
    observer.OnComponentEnded(Component::kFirmware, {STEP_UPDATED, 0, {}, true, {}});
  }));
  ASSERT_TRUE(WaitUntil([this] { return port_.Control(IDC_INSTALLED_FW).text == "v03.09"; }));
  // The job's own result stays: only the version fields were renewed.
  EXPECT_EQ(port_.Control(IDC_RESULT_FW).text, txt::kUpdated);
  EXPECT_EQ(window_.m_bDeviceFound, 1);
}

TEST_F(HotPlugTest, AJobEndedByALostDeviceLeavesNoFieldUpdating) {
  auto device = Model8();
  backend_->Attach(0, device);
  Start();
  WaitFound();
  ASSERT_TRUE(StartWorker(window_, [this] {
    WindowJobObserver observer(window_, {});
    observer.OnStage(Component::kFirmware, Stage::kWriting);
    // The cable is pulled in the middle of the component.
    backend_->Detach(0);
    observer.OnComponentEnded(Component::kFirmware,
                              {STEP_ABANDONED, 0, {}, true, {}});
  }));
  ASSERT_TRUE(WaitSearching());
  ExpectFieldsBlank();
  for (int id : {IDC_RESULT_FW, IDC_RESULT_VOICE, IDC_RESULT_DB, IDC_RESULT_SIG}) {
    EXPECT_NE(port_.Control(id).text, txt::kUpdating) << id;
  }
}

// Whether a control was enabled at a point of the port's log: as the last
// enabling before it left it (controls start enabled).
bool EnabledAt(const std::vector<std::string>& events, std::size_t at, int id) {
  const std::string enable = "enable " + std::to_string(id);
  const std::string disable = "disable " + std::to_string(id);
  for (std::size_t i = at; i-- > 0;) {
    if (events[i] == enable) return true;
    if (events[i] == disable) return false;
  }
  return true;
}

// READ and ERASE pressed while the search identifies the device would wait
// for it and run afterwards: they are disabled for the first identification
// and for the fresh one after a job that wrote, and enabled after each.
TEST_F(HotPlugTest, ReadAndEraseAreDisabledWhileTheDeviceIsIdentified) {
  auto device = Model8();
  backend_->Attach(0, device);
  window_.m_bServiceMode = 1;
  Start();
  WaitFound();
  auto events = port_.Events();
  const auto reading =
      std::find(events.begin(), events.end(), "status 0 " + std::string(txt::kCheckingVersion));
  ASSERT_NE(reading, events.end());
  for (int id : {IDC_SERVICE_READ, IDC_SERVICE_ERASE}) {
    EXPECT_FALSE(EnabledAt(events, reading - events.begin(), id)) << id;
    EXPECT_TRUE(port_.Control(id).enabled) << id;
  }

  // A job that writes a newer firmware signature: the search identifies the device afresh.
  ASSERT_TRUE(StartWorker(window_, [this, device] {
    WindowJobObserver observer(window_, {});
    observer.OnStage(Component::kFirmware, Stage::kWriting);
    std::vector<std::uint8_t> patched = device->Firmware();
    testing::WriteSignature(patched, 0x3FEF0, 8, {0, 3, 0, 9});
    std::vector<std::uint8_t> block(patched.begin() + 0x3FC00, patched.begin() + 0x40000);
    CScsiDevice transport = window_.Session()->MakeDevice();
    ASSERT_EQ(transport.Open(), 1);
    ASSERT_EQ(transport.WriteBlock(block, AREA_FIRMWARE, 0x08000000 + 0x3FC00), 1);
    observer.OnComponentEnded(Component::kFirmware, {STEP_UPDATED, 0, {}, true, {}});
  }));
  ASSERT_TRUE(WaitUntil([this] { return port_.Control(IDC_INSTALLED_FW).text == "v03.09"; }));
  ASSERT_TRUE(WaitUntil([this] {
    return port_.Control(IDC_SERVICE_READ).enabled && port_.Control(IDC_SERVICE_ERASE).enabled;
  }));
  events = port_.Events();
  const auto shown = std::find(events.begin(), events.end(),
                               "text " + std::to_string(IDC_INSTALLED_FW) + " v03.09");
  ASSERT_NE(shown, events.end());
  for (int id : {IDC_SERVICE_READ, IDC_SERVICE_ERASE}) {
    EXPECT_FALSE(EnabledAt(events, shown - events.begin(), id)) << id;
  }
}

// A device that stops answering in the middle of an update: the window keeps
// what the job showed and says what happened and what to do; it goes back
// to the search only once the user has closed that message.
TEST_F(HotPlugTest, ADeviceLostDuringAnUpdateIsToldBeforeTheWindowGoesBackToTheSearch) {
  sim::VirtualDeviceConfig config = testing::ConfigFor(8);
  config.generate = true;
  auto device = std::make_shared<sim::VirtualDevice>(config);
  backend_->Attach(0, device);
  Start();
  WaitFound();
  // Content of another seed: every component differs from the device's.
  const packaging::Package package = packaging::BuildPackage(8, {}, 2);
  const auto path = work_->path() / package.name;
  testing::WriteFileBytes(path, package.bytes);
  port_.ClickRadio(IDC_RADIO_SOURCE_LOCAL);
  port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  port_.QueueFileChoice(path.string());
  OnOpenPackage(window_);
  ASSERT_EQ(window_.m_bPackageReady, 1);

  struct Seen {
    std::string firmware, database, status;
    bool found;
  };
  std::vector<Seen> seen;
  const auto look = [&] {
    seen.push_back({port_.Control(IDC_RESULT_FW).text, port_.Control(IDC_RESULT_DB).text,
                    port_.Status(0).text, window_.m_bDeviceFound == 1});
  };
  port_.SetMessageHook([&](const RecordedMessage&) {
    look();
    // The user reads the box for longer than the search needs to call a device gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    look();
  });
  device->UnplugAfter(60);  // in the middle of the firmware's blocks
  OnUpload(window_);
  ASSERT_TRUE(WaitSearching());

  const auto messages = port_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            std::string(txt::kDeviceLostWhileWriting) + "\nОшибка устройства: no_answer");
  EXPECT_EQ(messages[0].caption, txt::kErrorCaption);
  EXPECT_EQ(messages[0].icon, MessageIcon::kError);
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.firmware, txt::kVerifyError);
    EXPECT_EQ(s.database, txt::kVerifyError);
    EXPECT_EQ(s.status, txt::kConnectionError);
    EXPECT_TRUE(s.found) << "back to the search while the message was up";
  }
  ExpectFieldsBlank();
}

}  // namespace
}  // namespace velmora
