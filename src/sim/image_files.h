// The open files of a device's image folder: every written block goes
// straight to its file, so a run killed mid-update leaves exactly the blocks
// written so far.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sim/virtual_device.h"

namespace velmora::sim {

inline constexpr const char* kImageFirmwareFile = "firmware.bin";
inline constexpr const char* kImageDataFile = "data.bin";
inline constexpr const char* kImageSettingsFile = "settings.bin";
inline constexpr const char* kImageIniFile = "device.ini";

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct VirtualDevice::ImageFiles {
  FilePtr firmware;
  FilePtr data;
  FilePtr settings;
};

}  // namespace velmora::sim
