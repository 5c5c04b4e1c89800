// Helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "device/device_session.h"
#include "device/virtual_backend.h"
#include "platform/result.h"
#include "sim/virtual_device.h"

// A result in a failed expectation reads as its value or its reason.
namespace tl {
template <class T>
void PrintTo(const expected<T, std::string>& result, std::ostream* out) {
  if (!result) {
    *out << "failure \"" << result.error() << "\"";
  } else if constexpr (std::is_void_v<T>) {
    *out << "success";
  } else {
    *out << ::testing::PrintToString(*result);
  }
}
}  // namespace tl

namespace velmora::testing {

// A result's reason, or "" when it succeeded: for messages and for checking
// the reason of a result that may wrongly have succeeded.
template <class T>
std::string FailureText(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// A fresh temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The folder as the programs take a work folder: ending in the host's separator.
  std::string folder() const { return (path_ / "").string(); }

 private:
  std::filesystem::path path_;
};

// A temporary work folder, an empty virtual backend and a session on drive 0
// of it (its device attached by the test); everything is the test's own, so
// tests need no global reset.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches a virtual device with the given configuration on a drive.
  std::shared_ptr<sim::VirtualDevice> Attach(int drive, sim::VirtualDeviceConfig config);
  // The work folder, ending in a separator.
  std::string Folder() const { return work_->folder(); }
  // A new session on a drive of the backend, in the work folder.
  std::shared_ptr<DeviceSession> MakeSession(int drive = 0);

  std::shared_ptr<VirtualBackend> backend_;
  std::unique_ptr<TempDir> work_;
  std::shared_ptr<DeviceSession> session_;  // drive 0
};

// A device of the model with every other setting at its default.
sim::VirtualDeviceConfig ConfigFor(int model);

struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// Runs a program with arguments (no shell) and collects its output.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// The same with exactly this environment ("NAME=value" entries).
CommandResult RunProgramWithEnv(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env);
#ifndef _WIN32
// Runs a program and presses Ctrl+C (SIGINT) `presses` times, 30 ms apart,
// once its standard error shows `trigger`; collects what it printed.
CommandResult RunProgramPressingCtrlC(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& trigger, int presses);
// The same, pressing `delay_ms` after the start whatever the program prints.
CommandResult RunProgramPressingCtrlCAfter(const std::string& program,
                                           const std::vector<std::string>& args, int delay_ms,
                                           int presses);
#endif

// Why symbolic links cannot be made here, for the tests that need one to skip
// with (Wine cannot make them; Windows needs a right or its developer mode);
// empty where they can.
std::string WhySymlinksCannotBeMade();

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
// A text file the program writes (the settings file), with "\n" line ends. On
// Windows the program ends its lines in "\r\n" as the system's own settings
// files do; a line there without the "\r" fails the calling test.
std::string ReadTextFile(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace velmora::testing
