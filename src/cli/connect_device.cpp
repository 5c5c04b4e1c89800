#include "cli/connect_device.h"

#include <iostream>

#include "cli/json.h"

namespace velmora::cli {

Connection ConnectDevice(const GlobalOptions& options, bool wait) {
  const auto found = FindDevice(options, wait);
  if (!found) {
    if (options.json) {
      std::cout << "{}\n";
    } else {
      std::cout << "No device found.\n";
    }
    return {nullptr, NoDeviceExitCode(options)};
  }
  auto session =
      std::make_unique<DeviceSession>(options.backend, found->drive, options.work_folder);
  if (!session->FilesProblem().empty()) {
    // Without a folder of its own the session could read nothing it may trust.
    std::cerr << "velmora-cli: the work folder " << TerminalText(options.work_folder)
              << " cannot be used: " << TerminalText(session->FilesProblem())
              << "; nothing was read from or written to the device\n";
    if (options.json) {
      std::cout << JsonObject().AddRaw("problem", JsonString(session->FilesProblem())).Str()
                << "\n";
    }
    return {nullptr, kExitFailure};
  }
  session->identity = found->identity;
  ApplyOldHardwareRule(session->identity);
  return {std::move(session), kExitOk};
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
