#include "cli/connect_device.h"

#include <iostream>

namespace velmora::cli {

std::unique_ptr<DeviceSession> ConnectDevice(const GlobalOptions& options, bool wait) {
  const auto found = FindDevice(options, wait);
  if (!found) {
    if (options.json) {
      std::cout << "{}\n";
    } else {
      std::cout << "No device found.\n";
    }
    return nullptr;
  }
  auto session =
      std::make_unique<DeviceSession>(options.backend, found->drive, options.work_folder);
  session->identity = found->identity;
  ApplyOldHardwareRule(session->identity);
  return session;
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
