#include "cli/connect_device.h"

#include <iostream>

#include "device/drive_scan.h"
#include "device/shared_state.h"

namespace velmora::cli {

int ConnectDevice(const GlobalOptions& options, bool wait) {
  const int drive = FindDevice(wait);
  if (drive < 0) {
    if (options.json) {
      std::cout << "{}\n";
    } else {
      std::cout << "No device found.\n";
    }
    return -1;
  }
  ApplyOldHardwareRule();
  g_nDeviceDrive = drive;
  return drive;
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
