#include "cli/connect_device.h"

#include <iostream>

#include "cli/json_output.h"
#include "cli/terminal_text.h"

namespace velmora::cli {

namespace {

// Nothing to work on: the device is absent, or another program has it (what
// FindDevice or the caller has said on stderr); stdout says which.
Connection NoDevice(const GlobalOptions& options) {
  const int code = NoDeviceExitCode(options);
  if (code == kExitDeviceInUse) {
    if (options.json) {
      Json drives = Json::array();
      for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
        if (options.backend->DriveBusy(drive)) drives.push_back(drive);
      }
      Json json = Json::object();
      json["busy_drives"] = std::move(drives);
      std::cout << JsonLine(json) << "\n";
    }
  } else if (options.json) {
    std::cout << "{}\n";
  } else {
    std::cout << "No device found.\n";
  }
  return {nullptr, code};
}

}  // namespace

Connection ConnectDevice(const GlobalOptions& options, bool wait) {
  for (;;) {
    const auto found = FindDevice(options, wait);
    if (!found) return NoDevice(options);
    auto session =
        std::make_unique<DeviceSession>(options.backend, found->drive, options.work_folder);
    if (!session->HoldsDevice()) {
      // Another program took the device between the scan and the session
      // (or it went): it is not ours to work on.
      if (wait) continue;
      if (options.backend->DriveBusy(found->drive)) PrintDeviceInUse(found->drive);
      return NoDevice(options);
    }
    if (!session->FilesProblem().empty()) {
      // Without a folder of its own the session could read nothing it may trust.
      std::cerr << "velmora-cli: the work folder " << TerminalText(options.work_folder)
                << " cannot be used: " << TerminalText(session->FilesProblem())
                << "; nothing was read from or written to the device\n";
      if (options.json) {
        // Nothing was read or written: the job never began.
        Json json = Json::object();
        json["problem"] = session->FilesProblem();
        json["failure"] = FailureJson(StableCode::kRefused, session->FilesProblem());
        std::cout << JsonLine(json) << "\n";
      }
      return {nullptr, kExitFailure};
    }
    session->Adopt(found->identity);
    return {std::move(session), kExitOk};
  }
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string PadRight(std::string_view text, int width) {
  std::string padded(text);
  for (int n = DisplayWidth(text); n < width; ++n) padded += ' ';
  return padded;
}

}  // namespace velmora::cli
