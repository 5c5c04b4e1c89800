// A stand-in for one device of the family: answers identify, read block and
// write block exactly as the device does, over memories kept in RAM or in an
// image folder, with faults that tests and --simulate can switch on.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/scsi_device.h"
#include "device/virtual_backend.h"
#include "packaging/component_versions.h"

namespace velmora::sim {

inline constexpr std::uint32_t kSettingsBlockAddress = 0x08080400;

// Sense data of a rejected command: key, additional code, qualifier.
using Sense = std::array<std::uint8_t, 3>;
inline constexpr Sense kSenseNone{0x00, 0x00, 0x00};
inline constexpr Sense kSenseInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kSenseAddressOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kSenseInvalidField{0x05, 0x24, 0x00};
inline constexpr Sense kSenseReadError{0x03, 0x11, 0x00};
inline constexpr Sense kSenseWriteError{0x03, 0x0C, 0x00};

struct CommandRecord {
  Cdb cdb{};
  DataDirection direction = DataDirection::kIn;
  bool ok = false;
  Sense sense = kSenseNone;  // why a command failed; all zero when it did not answer at all
};

// A fault on the block that holds `address` of `area`; `times` < 0: always.
struct BlockFault {
  std::uint8_t area = 0;
  std::uint32_t address = 0;
  int times = -1;
};

struct VirtualDeviceConfig {
  int model = 8;        // decides the memory sizes
  int model_byte = -1;  // identify answer's model byte; -1: the model
  std::array<std::uint8_t, 4> fw_version{0, 3, 0, 0};  // identify answer's firmware version
  std::array<char, 8> db_version{'1', '0', '2', '2', '0', '1', '1', '5'};
  bool signature = true;  // "Firmware Update" in the answer

  // Content. Without `generate` the memories start erased (0xFF) in RAM.
  std::array<std::uint8_t, 4> voice_version{0, 0, 0, 6};
  std::array<std::uint8_t, 4> sig_version{0, 0, 0, 4};
  bool generate = false;  // fill the memories with generated content of these versions
  std::uint64_t seed = 1;
  std::string image_dir;  // keep the memories in this folder (created when missing)

  // Faults and timing.
  std::vector<BlockFault> fail_reads;  // the read fails (CHECK CONDITION), N times or always
  std::vector<BlockFault> bad_writes;  // the write lands wrong, N times or always
  bool refuse_first_block = false;     // the first firmware block never reads back equal
  int unplug_after = -1;               // after this many commands nothing answers
  unsigned latency_us = 0;  // the time each command takes, the device's own work included
};

class ImageLock;

class VirtualDevice : public VirtualTarget {
 public:
  // With an image folder: loads it, or creates it with generated content.
  // A folder that cannot be used leaves the device in RAM and ImageError() says why.
  // A device kept in an image folder is one device for every program that
  // names the folder: while one process has it open, the others find it busy
  // (TakeForProcess), and one that takes it after another reads the
  // memories afresh from the folder.
  explicit VirtualDevice(VirtualDeviceConfig config);
  ~VirtualDevice() override;

  DeviceErrorInfo LastFailure() const override;
  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override;
  Claim TakeForProcess() override;
  void GiveBackFromProcess() override;

  const VirtualDeviceConfig& Config() const { return config_; }

  // Direct access to the memories, for set-up and for checking what a job wrote.
  // Callers must not use these while a job runs on another thread; after
  // changing them on an image-backed device, call SaveImage().
  std::vector<std::uint8_t>& Firmware() { return firmware_; }  // byte k: 0x08000000 + k
  std::vector<std::uint8_t>& Data() { return data_; }          // byte k: address k
  std::vector<std::uint8_t>& Settings() { return settings_; }  // the block at 0x08080400

  // Sets the versions the identify answer reports and the content records.
  void SetIdentity(const packaging::ComponentVersions& versions, std::uint64_t seed);

  // Image folder.
  bool HasImage() const { return !image_dir_.empty(); }
  const std::string& ImageError() const { return image_error_; }
  bool ImageCreated() const { return image_created_; }  // this run made the folder
  // Writes all three memories and device.ini to the folder; false when that failed.
  bool SaveImage();

  // Faults (thread-safe; they act on the next commands).
  void FailRead(std::uint8_t area, std::uint32_t address, int times = -1);
  void BadWrite(std::uint8_t area, std::uint32_t address, int times = -1);
  void RefuseFirstBlock(bool on = true);
  void UnplugAfter(int commands);  // counted from now; -1: plugged in for good
  void SetSignature(bool present);
  void SetLatency(std::chrono::microseconds latency);
  void ClearFaults();

  std::vector<CommandRecord> Log() const;
  void ClearLog();
  int CommandCount() const;
  int CountOf(std::uint8_t opcode) const;
  // Commands of that opcode on the block holding `address` of `area`.
  int CountOf(std::uint8_t opcode, std::uint8_t area, std::uint32_t address) const;
  int FailedCount() const;
  // The time the device has spent on commands, from each one's arrival to its
  // answer: the link's share of a job's wall time (benchmarks).
  std::chrono::nanoseconds BusyTime() const;

  // The identify answer this device gives.
  std::array<std::uint8_t, kBlockSize> IdentifyAnswer() const;

 private:
  // Waits until the device answers: `deadline`, exactly, as far as the host's
  // timers allow.
  static void WaitLinkTime(std::chrono::steady_clock::time_point deadline);

 protected:
  // Finds the memory a read or write addresses; nullptr when outside every memory.
  std::uint8_t* Locate(std::uint8_t area, std::uint32_t block);
  void Record(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction, bool ok,
              Sense sense = kSenseNone);

  mutable std::mutex mutex_;
  DeviceErrorInfo last_failure_;  // of the last command refused or unanswered
  VirtualDeviceConfig config_;
  std::vector<std::uint8_t> firmware_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> settings_;
  std::vector<CommandRecord> log_;

 private:
  struct ImageFiles;
  bool OpenImage();
  // Reads device.ini and the memory files into this object; false (and
  // ImageError()) when they are unusable.
  bool ReadImageFiles();
  // Reads them under the folder's lock, so that no other program writes
  // them meanwhile; when another program has the device, what was read is
  // read again once this one takes it.
  bool LoadImage();
  // Counts a change made through SaveImage() outside a hold, so that other
  // programs read the memories afresh.
  void NoteImageChanged();
  bool WriteThrough(std::uint8_t area, std::uint32_t offset);
  // The byte a fault on this block spoils (its address within the block), or -1.
  int TakeFault(std::vector<BlockFault>& faults, std::uint8_t area, std::uint32_t block);
  bool Execute(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
               DataDirection direction, Sense* sense);
  const std::uint8_t* MemoryBase(std::uint8_t area) const;

  std::string image_dir_;
  std::string image_error_;
  bool image_created_ = false;
  std::unique_ptr<ImageFiles> files_;
  std::unique_ptr<ImageLock> lock_;
  // The folder's count of takings the memories here were read at; nothing
  // when they may be older than the folder.
  std::optional<std::uint64_t> loaded_count_;
  int commands_left_ = -1;  // < 0: no unplug pending
  std::atomic<std::int64_t> busy_ns_{0};
};

// The versions the device's content was made with (identify versions included).
packaging::ComponentVersions VersionsOf(const VirtualDeviceConfig& config);

}  // namespace velmora::sim
