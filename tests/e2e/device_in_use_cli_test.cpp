// Two runs of velmora-cli on one device at the same time (two terminals, two
// stations on one network folder). A virtual device kept in an image folder
// is one device to every run that names the folder: the run that has it
// works; another is told that the device is in use by another program and
// sends it nothing; a run that waits for a device gets it when the first
// lets it go, and works on what the first one wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/recording_format.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::RunProgram;
using testing::TempDir;

bool Has(const std::string& text, const std::string& fragment) {
  return text.find(fragment) != std::string::npos;
}

// Whether a run has begun copying the device's memory into its work folder:
// its session has the device by then, and keeps it to the end of the run.
bool CopyingStarted(const fs::path& work) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename();
    if (name == "TempFwData.bin" || name == "TempImageData.bin") return true;
  }
  return false;
}

class DeviceInUseCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  // A fresh device and fresh work folders for one attempt. Each attempt's
  // holder has the device longer: under a heavy load the other runs may take
  // seconds to start, and the case only shows something while it holds.
  void NextAttempt(int attempt) {
    const fs::path runs = runs_.path() / std::to_string(attempt);
    holder_ = runs / "holder";
    other_ = runs / "other";
    waiter_ = runs / "waiter";
    for (const fs::path& folder : {holder_, other_, waiter_}) fs::create_directories(folder);
    device_ = "3,fw=0210,image=" + (image_.path() / ("dev" + std::to_string(attempt))).string();
    latency_us_ = attempt == 0 ? 1000 : attempt == 1 ? 3000 : 9000;
  }

  // A run that has the device for some seconds: every command takes a millisecond or more.
  std::future<CommandResult> StartHolding(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--simulate", device_ + ",latency-us=" + std::to_string(latency_us_),
                                 "--work-dir", holder_.string(), "--json"};
    all.insert(all.end(), args.begin(), args.end());
    auto run = std::async(std::launch::async, [all] { return RunProgram(VELMORA_CLI_PATH, all); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!CopyingStarted(holder_) && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    EXPECT_TRUE(CopyingStarted(holder_)) << "the first run never took the device";
    return run;
  }

  std::future<CommandResult> Start(const fs::path& work, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--simulate", device_, "--work-dir", work.string()};
    all.insert(all.end(), args.begin(), args.end());
    return std::async(std::launch::async, [all] { return RunProgram(VELMORA_CLI_PATH, all); });
  }

  static bool Running(const std::future<CommandResult>& run) {
    return run.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }

  static constexpr int kAttempts = 3;
  std::string device_;
  unsigned latency_us_ = 1000;
  TempDir image_, packages_, runs_;
  fs::path holder_, other_, waiter_;  // the work folders of the attempt's runs
};

TEST_F(DeviceInUseCliTest, TheSecondRunIsToldTheDeviceIsInUseAndAWaitingRunGetsItAfterwards) {
  const auto built =
      RunProgram(VELMORA_PKG_PATH, {"build", "--out", packages_.str(), "--model", "3",
                                    "--fw-version", "0238", "--voice-version", "0006",
                                    "--db-version", "220115"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const std::string package = built.out.substr(0, built.out.find('\n'));

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    NextAttempt(attempt);
    auto first = StartHolding({"update", package});
    auto waiting = Start(waiter_, {"--json", "info", "--wait"});
    const std::string recording = (other_ / "second.vrec").string();
    const auto second = Start(other_, {"--record", recording, "--json", "update",
                                       package})
                            .get();
    if (!Running(first)) {
      // Ended before the second run looked: nothing shown; again, held longer.
      ASSERT_LT(attempt + 1, kAttempts) << "the first run always ended before the second looked";
      continue;
    }

    EXPECT_EQ(second.exit_code, 5) << second.out << second.err;
    EXPECT_TRUE(Has(second.err, "velmora-cli: Устройство на диске 0 занято другой программой\n"))
        << second.err;
    EXPECT_EQ(second.out, "{\"busy_drives\":[0]}\n");
    const auto loaded_sent = LoadRecording(recording);
    ASSERT_TRUE(loaded_sent) << loaded_sent.error();
    const Recording& sent = *loaded_sent;
    EXPECT_TRUE(sent.commands.empty()) << sent.commands.size() << " commands went to the device";
    EXPECT_FALSE(CopyingStarted(other_));

    const auto held = first.get();
    EXPECT_EQ(held.exit_code, 0) << held.out << held.err;
    EXPECT_TRUE(Has(held.out, R"("firmware":"Обновлено")")) << held.out;
    const auto waited = waiting.get();
    EXPECT_EQ(waited.exit_code, 0) << waited.out << waited.err;
    EXPECT_EQ(waited.err.find("Устройство на диске 0 занято другой программой"),
              waited.err.rfind("Устройство на диске 0 занято другой программой"))
        << "said once while it waited: " << waited.err;
    EXPECT_TRUE(Has(waited.err, "velmora-cli: Устройство на диске 0 занято другой программой\n"))
        << waited.err;
    // What the first run wrote, not what the folder held when the waiting run started.
    EXPECT_TRUE(Has(waited.out, R"("firmware":"v02.38")")) << waited.out;
    EXPECT_TRUE(Has(waited.out, R"("database":"v1.0 220115")")) << waited.out;
    return;
  }
}

// The station treats a device another program has as plugged in and not
// yet its own: it says so, takes it once it is free, and ends with exit code
// 5 when it never got it.
TEST_F(DeviceInUseCliTest, TheStationTakesTheDeviceOnceTheOtherProgramLetsItGo) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    NextAttempt(attempt);
    auto first = StartHolding({"info"});
    // Its timeout only ends a station that never gets the device: longer than any holder.
    auto station = Start(waiter_, {"watch", "--count", "1", "--timeout", "300"});
    const auto gave_up = Start(other_, {"watch", "--timeout", "0.5"}).get();
    if (!Running(first)) {
      station.wait();
      ASSERT_LT(attempt + 1, kAttempts) << "the first run always ended before the station gave up";
      continue;
    }
    EXPECT_EQ(gave_up.exit_code, 5) << gave_up.out << gave_up.err;
    EXPECT_TRUE(
        Has(gave_up.err, "velmora-cli watch: Устройство на диске 0 занято другой программой"))
        << gave_up.err;
    EXPECT_EQ(gave_up.out, "");

    EXPECT_EQ(first.get().exit_code, 0);
    const auto took = station.get();
    EXPECT_EQ(took.exit_code, 0) << took.out << took.err;
    EXPECT_TRUE(Has(took.out, "drive 0  model 3 DRAVO")) << took.out;
    EXPECT_TRUE(Has(took.out, "identified")) << took.out;
    return;
  }
}

}  // namespace
}  // namespace velmora
