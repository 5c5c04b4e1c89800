/*
 * Runs the service commands that copy the data memory to a file and erase it, against a simulated
 * device and a recording window. The commands are handed just the window, so the fixture's Connect
 * must first enter drive and model in the global device state.
 */
#include "engine/service_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "app/main_window.h"
#include "app/recording_window_port.h"
#include "device/shared_state.h"
#include "engine/update_worker.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class ServiceCommandsTest : public testing::DeviceTest {
 protected:
  std::shared_ptr<sim::VirtualDevice> Connect(int model) {
    auto device = Attach(0, sim::VirtualDeviceConfig{.model = model});
    g_Device.nModel = static_cast<std::int8_t>(model);
    g_nDeviceDrive = 0;
    // Content that differs from block to block, so a shifted or repeated block shows.
    auto& data = device->Data();
    // i * 7 alone repeats after 256 bytes and would make all 1024-byte blocks alike. Adding i /
    // 1024 lets block 0 start with 0, block 1 with 1, and so on.
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
    return device;
  }
  RecordingWindowPort port_;
  MainWindow window_{port_};
};

TEST_F(ServiceCommandsTest, ReadCopiesTheWholeDataMemoryAndReplacesTheLastCopy) {
  auto device = Connect(2);
  const auto path = work_->path() / "ReadFlashData.bin";
  testing::WriteFileBytes(path, std::vector<std::uint8_t>(0x300000, 0xAB));
  OnServiceRead(window_);
  EXPECT_EQ(testing::ReadFileBytes(path), device->Data());
  EXPECT_EQ(port_.Status(0).text, "готов");

  // Changed between the reads, so a file left from the first one cannot pass.
  device->Data()[5] ^= 0xFF;
  OnServiceRead(window_);
  EXPECT_EQ(testing::ReadFileBytes(path), device->Data());
}

TEST_F(ServiceCommandsTest, EraseLeavesEveryBlockFFButNotWhileAJobRuns) {
  auto device = Connect(8);
  const auto before = device->Data();
  // While this flag is set the erase must not send a single command.
  g_bWorkerRunning = true;
  OnServiceErase(window_);
  g_bWorkerRunning = false;
  EXPECT_EQ(device->CommandCount(), 0);
  EXPECT_EQ(device->Data(), before);

  OnServiceErase(window_);
  EXPECT_TRUE(std::all_of(device->Data().begin(), device->Data().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(port_.Status(0).position, 100);
}

}  // namespace
}  // namespace velmora
