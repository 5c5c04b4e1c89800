#include "app/service_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#include "app/update_worker.h"
#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/window_fixture.h"

namespace velmora {
namespace {

class ServiceCommandsTest : public testing::WindowTest {
 protected:
  std::shared_ptr<sim::VirtualDevice> Connect(int model) {
    auto device = Attach(0, testing::ConfigFor(model));
    Identify(model);
    // Content that differs from block to block, so a shifted or repeated block shows.
    auto& data = device->Data();
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
    return device;
  }
};

TEST_F(ServiceCommandsTest, ReadCopiesTheWholeDataMemoryAndReplacesTheLastCopy) {
  auto device = Connect(2);
  const auto path = work_->path() / "ReadFlashData.bin";
  testing::WriteFileBytes(path, std::vector<std::uint8_t>(0x300000, 0xAB));
  OnServiceRead(window_);
  WaitForWorker();
  EXPECT_EQ(testing::ReadFileBytes(path), device->Data());
  EXPECT_EQ(port_.Status(0).texts.front(), txt::kReadingMemory);
  EXPECT_EQ(port_.Status(0).text, "готов");

  device->Data()[5] ^= 0xFF;
  OnServiceRead(window_);
  WaitForWorker();
  EXPECT_EQ(testing::ReadFileBytes(path), device->Data());
}

TEST_F(ServiceCommandsTest, EraseAsksFirstAndRunsOnTheWorker) {
  auto device = Connect(8);
  device->SetLatency(std::chrono::microseconds(100));
  const auto before = device->Data();
  window_.m_bWorkerRunning = true;
  OnServiceErase(window_);
  window_.m_bWorkerRunning = false;
  EXPECT_TRUE(port_.Questions().empty()) << "nothing is asked while another job runs";

  port_.QueueAnswer(false);
  OnServiceErase(window_);
  EXPECT_EQ(port_.Questions(), std::vector<std::string>{std::string(txt::kEraseQuestion)});
  EXPECT_FALSE(window_.m_bWorkerRunning.load());
  EXPECT_EQ(device->CommandCount(), 0);
  EXPECT_EQ(device->Data(), before);

  session_->data_dump_path = session_->PathOf("TempImageData.bin");
  port_.SetText(IDC_INSTALLED_VOICE, "v01.02");
  port_.SetText(IDC_INSTALLED_DB, "v1.0 220115");
  port_.QueueAnswer(true);
  OnServiceErase(window_);
  // The click has returned while the worker still writes: the window stays responsive.
  EXPECT_TRUE(window_.m_bWorkerRunning.load());
  WaitForWorker();
  EXPECT_TRUE(std::all_of(device->Data().begin(), device->Data().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(port_.Status(0).position, 100);
  EXPECT_EQ(port_.Status(0).texts[0], txt::kErasingMemory);
  // The erased versions are shown no more, and the dump no longer stands for the device.
  EXPECT_EQ(port_.Control(IDC_INSTALLED_VOICE).text, txt::kTwelveSpaces);
  EXPECT_EQ(port_.Control(IDC_INSTALLED_DB).text, txt::kTwelveSpaces);
  EXPECT_FALSE(session_->Integrity().IsRangeTrusted(session_->data_dump_path, 0x410000, 0x400));
}

// The two commands run as jobs, one at a time: while one runs, pressing
// either could only be refused, so both are disabled until it ends.
TEST_F(ServiceCommandsTest, ReadAndEraseAreDisabledWhileAJobRuns) {
  auto device = Connect(8);
  device->SetLatency(std::chrono::microseconds(100));
  OnServiceRead(window_);
  ASSERT_TRUE(window_.m_bWorkerRunning.load());
  EXPECT_FALSE(port_.Control(IDC_SERVICE_READ).enabled);
  EXPECT_FALSE(port_.Control(IDC_SERVICE_ERASE).enabled);
  WaitForWorker();
  EXPECT_TRUE(port_.Control(IDC_SERVICE_READ).enabled);
  EXPECT_TRUE(port_.Control(IDC_SERVICE_ERASE).enabled);
}

// A device that stops answering during READ or ERASE: the status keeps the
// command's failure, and a message says what happened and what to do (and,
// for the erase, whose write went unanswered, what the device said).
TEST_F(ServiceCommandsTest, ACommandThatLosesTheDeviceSaysWhatToDo) {
  struct Case {
    const char* what;
    void (*press)(MainWindow&);
    std::string message;
  } cases[] = {
      {"READ", &OnServiceRead, std::string(txt::kReadInterrupted)},
      {"ERASE", &OnServiceErase,
       std::string(txt::kDeviceLostWhileWriting) + "\nОшибка устройства: no_answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend_->Detach(0);
    auto device = Connect(8);
    device->UnplugAfter(100);
    const auto before = port_.Messages().size();
    c.press(window_);  // the erase question is answered OK
    WaitForWorker();
    const auto messages = port_.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, c.message);
    EXPECT_EQ(messages.back().icon, MessageIcon::kError);
    EXPECT_EQ(port_.Status(0).text, txt::kConnectionError);
  }
}

}  // namespace
}  // namespace velmora
