/*
 * Fills a virtual device with content generated from its model, a set of versions and a seed.
 * MakeGeneratedDevice builds a device first and then passes it through GenerateDevice, so new and
 * existing devices are filled by the same steps.
 */
#include "sim/generated_device.h"

#include <utility>

namespace velmora::sim {

// The versions and content the virtual device holds are the packages'.
using namespace packaging;

void GenerateDevice(VirtualDevice& device, const ComponentVersions& versions, std::uint64_t seed,
                    const ContentOptions& options) {
  auto content = GenerateDeviceContent(device.Config().model, versions, seed, options);
  device.Firmware() = std::move(content.firmware);
  device.Data() = std::move(content.data);
  device.Settings() = std::move(content.settings);
  device.SetIdentity(versions, seed);
  // Comes after all three memories are replaced, since an earlier save would write the old
  // contents; a device without an image skips it.
  if (device.HasImage()) device.SaveImage();
}

std::shared_ptr<VirtualDevice> MakeGeneratedDevice(int model, const ComponentVersions& versions,
                                                   std::uint64_t seed,
                                                   const ContentOptions& options) {
  VirtualDeviceConfig config;
  config.model = model;
  config.fw_version = versions.fw;
  config.db_version = versions.db;
  config.voice_version = versions.voice;
  config.sig_version = versions.sig;
  config.seed = seed;
  auto device = std::make_shared<VirtualDevice>(config);
  GenerateDevice(*device, versions, seed, options);
  return device;
}

}  // namespace velmora::sim
