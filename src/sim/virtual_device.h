// A stand-in for one device of the family: answers identify, read block and
// write block exactly as the device does, over memories kept in RAM.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/scsi_device.h"
#include "device/virtual_backend.h"

namespace velmora::sim {

inline constexpr std::uint32_t kSettingsBlockAddress = 0x08080400;

struct CommandRecord {
  Cdb cdb{};
  DataDirection direction = DataDirection::kIn;
  bool ok = false;
};

struct VirtualDeviceConfig {
  int model = 8;                                    // decides the memory sizes
  int model_byte = -1;                              // identify answer's model byte; -1: the model
  std::array<std::uint8_t, 4> fw_version{0, 3, 0, 0};  // identify answer's firmware version
  std::array<char, 8> db_version{'1', '0', '2', '2', '0', '1', '1', '5'};
  bool signature = true;                            // "Firmware Update" in the answer
};

class VirtualDevice : public VirtualTarget {
 public:
  explicit VirtualDevice(VirtualDeviceConfig config);

  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                     std::span<std::uint8_t> buffer, DataDirection direction) override;

  const VirtualDeviceConfig& Config() const { return config_; }

  // Direct access to the memories, for set-up and for checking what a job wrote.
  // Callers must not use these while a job runs on another thread.
  std::vector<std::uint8_t>& Firmware() { return firmware_; }  // byte k: 0x08000000 + k
  std::vector<std::uint8_t>& Data() { return data_; }          // byte k: address k
  std::vector<std::uint8_t>& Settings() { return settings_; }  // the block at 0x08080400

  std::vector<CommandRecord> Log() const;
  void ClearLog();
  int CommandCount() const;
  int CountOf(std::uint8_t opcode) const;

  // The identify answer this device gives.
  std::array<std::uint8_t, kBlockSize> IdentifyAnswer() const;

 protected:
  // Finds the memory a read or write addresses; nullptr when outside every memory.
  std::uint8_t* Locate(std::uint8_t area, std::uint32_t block);
  void Record(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction, bool ok);

  mutable std::mutex mutex_;
  VirtualDeviceConfig config_;
  std::vector<std::uint8_t> firmware_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> settings_;
  std::vector<CommandRecord> log_;
};

}  // namespace velmora::sim
