// Virtual devices holding generated content (packaging/content_generator.h):
// a device generated with the versions and seed of a package already holds
// that package.
#pragma once

#include <cstdint>
#include <memory>

#include "packaging/content_generator.h"
#include "sim/virtual_device.h"

namespace velmora::sim {

// Replaces the device's memories by generated content for its model (written
// through to its image folder when it has one).
void GenerateDevice(VirtualDevice& device, const packaging::ComponentVersions& versions, std::uint64_t seed,
                    const packaging::ContentOptions& options = {});
// A RAM device of the model answering identify with these versions and holding them.
std::shared_ptr<VirtualDevice> MakeGeneratedDevice(int model, const packaging::ComponentVersions& versions,
                                                   std::uint64_t seed,
                                                   const packaging::ContentOptions& options = {});

}  // namespace velmora::sim
