// What the engine tests share: a virtual device with faults of its own, and a
// package builder that lays components out at a model's offsets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <vector>

#include "device/protocol.h"
#include "device/model_catalogue.h"
#include "sim/virtual_device.h"
#include "support/test_support.h"

namespace velmora::testing {

// The virtual device (with its own faults: BadWrite, FailRead, UnplugAfter...)
// plus a gate that holds a write until the test lets it go.
class FaultyDevice : public sim::VirtualDevice {
 public:
  using VirtualDevice::VirtualDevice;

  // The next write waits until Release(); WaitHeld() returns once one waits.
  void HoldNextWrite();
  void WaitHeld();
  void Release();

  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override;

  // Writes to the block, counted from the log.
  int WritesTo(std::uint8_t area, std::uint32_t address) const;
  std::vector<std::uint32_t> WrittenAddresses(std::uint8_t area) const;  // in order, repeats kept

 private:
  std::condition_variable gate_changed_;
  bool hold_ = false;
  bool held_ = false;
};

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint32_t seed);

struct PackageParts {
  std::vector<std::uint8_t> firmware;  // the model's firmware image (its slot)
  std::vector<std::uint8_t> voice;
  std::vector<std::uint8_t> database;
  std::vector<std::uint8_t> signature;  // model 8
};

// Puts the model's firmware signature (version 02.01) where the firmware
// carries it, counted from where the update writes the firmware; a firmware
// too short to reach it is left as it is.
void SignFirmware(std::vector<std::uint8_t>& firmware, int model);

// Header + components at the model's offsets; model 1: the bare firmware.
std::vector<std::uint8_t> BuildPackage(int model, const PackageParts& parts);

}  // namespace velmora::testing
