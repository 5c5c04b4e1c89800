#include "sim/virtual_device.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "device/identify_answer.h"
#include "device/protocol.h"
#include "device/model_catalogue.h"
#include "packaging/content_generator.h"
#include "sim/image_files.h"
#include "sim/image_lock.h"

namespace velmora::sim {

// The versions and content the virtual device holds are the packages'.
using namespace packaging;
namespace {

// Link waits up to this long may wait on the processor; longer ones sleep.
constexpr std::chrono::milliseconds kLongestProcessorWait{1};

}  // namespace

VirtualDevice::VirtualDevice(VirtualDeviceConfig config)
    : config_(std::move(config)),
      firmware_(ModelFor(config_.model).fw_area_size, 0xFF),
      data_(ModelFor(config_.model).data_area_size, 0xFF),
      settings_(kBlockSize, 0xFF),
      commands_left_(config_.unplug_after) {
  if (!config_.image_dir.empty()) {
    image_dir_ = config_.image_dir;
    if (!OpenImage()) {
      image_dir_.clear();
      files_.reset();
      lock_.reset();
    }
  } else if (config_.generate) {
    auto content = GenerateDeviceContent(config_.model, VersionsOf(config_), config_.seed);
    firmware_ = std::move(content.firmware);
    data_ = std::move(content.data);
    settings_ = std::move(content.settings);
  }
}

VirtualDevice::~VirtualDevice() = default;

std::array<std::uint8_t, kBlockSize> VirtualDevice::IdentifyAnswer() const {
  std::array<std::uint8_t, kBlockSize> answer{};
  // A standard INQUIRY header: direct-access device, removable.
  answer[0] = 0x00;
  answer[1] = 0x80;
  answer[4] = 0x83;
  if (config_.signature) {
    std::memcpy(answer.data() + kIdentifySignatureOffset, IDENTIFY_SIGNATURE.data(),
                IDENTIFY_SIGNATURE.size());
  }
  const int model_byte = config_.model_byte >= 0 ? config_.model_byte : config_.model;
  answer[kIdentifyModelOffset] = static_cast<std::uint8_t>(model_byte);
  std::copy(config_.fw_version.begin(), config_.fw_version.end(),
            answer.begin() + kIdentifyFwVersionOffset);
  std::copy(config_.db_version.begin(), config_.db_version.end(),
            answer.begin() + kIdentifyDbVersionOffset);
  return answer;
}

std::uint8_t* VirtualDevice::Locate(std::uint8_t area, std::uint32_t block) {
  const std::uint64_t address = std::uint64_t{block} * kBlockSize;
  switch (area) {
    case AREA_FIRMWARE:
      if (address >= FIRMWARE_BASE && address - FIRMWARE_BASE + kBlockSize <= firmware_.size()) {
        return firmware_.data() + (address - FIRMWARE_BASE);
      }
      return nullptr;
    case AREA_DATA:
      if (address + kBlockSize <= data_.size()) return data_.data() + address;
      return nullptr;
    case AREA_SETTINGS:
      if (address == kSettingsBlockAddress) return settings_.data();
      return nullptr;
    default:
      return nullptr;
  }
}

int VirtualDevice::TakeFault(std::vector<BlockFault>& faults, std::uint8_t area,
                             std::uint32_t block) {
  for (auto& fault : faults) {
    if (fault.area != area || fault.address / kBlockSize != block || fault.times == 0) continue;
    if (fault.times > 0) --fault.times;
    return static_cast<int>(fault.address % kBlockSize);
  }
  return -1;
}

bool VirtualDevice::Execute(std::span<const std::uint8_t, kCdbLength> cdb,
                            std::span<std::uint8_t> buffer, DataDirection direction, Sense* sense) {
  const DecodedCommand command = DecodeCdb(cdb);
  if (buffer.size() < static_cast<std::size_t>(kBlockSize)) {
    *sense = kSenseInvalidField;
    return false;
  }
  if (command.kind == CommandKind::kIdentify) {
    if (direction != DataDirection::kIn) {
      *sense = kSenseInvalidField;
      return false;
    }
    const auto answer = IdentifyAnswer();
    std::copy(answer.begin(), answer.end(), buffer.begin());
    return true;
  }
  if (command.kind == CommandKind::kOther) {
    *sense = kSenseInvalidOpcode;
    return false;
  }
  const bool read = command.kind == CommandKind::kRead;
  const auto wanted = read ? DataDirection::kIn : DataDirection::kOut;
  if (!command.well_formed || direction != wanted) {
    *sense = kSenseInvalidField;
    return false;
  }
  const std::uint8_t area = command.area;
  const std::uint32_t block = command.block;
  std::uint8_t* memory = Locate(area, block);
  if (!memory) {
    *sense = kSenseAddressOutOfRange;
    return false;
  }
  if (read) {
    if (TakeFault(config_.fail_reads, area, block) >= 0) {
      *sense = kSenseReadError;
      return false;
    }
    std::memcpy(buffer.data(), memory, kBlockSize);
    return true;
  }
  std::memcpy(memory, buffer.data(), kBlockSize);
  // A write that lands wrong: one byte of the block differs from what was sent.
  int wrong_byte = TakeFault(config_.bad_writes, area, block);
  const auto first_block = ModelFor(config_.model).fw_write_start;
  if (wrong_byte < 0 && config_.refuse_first_block && area == AREA_FIRMWARE &&
      block == first_block / kBlockSize) {
    wrong_byte = 0;
  }
  if (wrong_byte >= 0) memory[wrong_byte] ^= 0xFF;
  if (files_ && !WriteThrough(area, static_cast<std::uint32_t>(memory - MemoryBase(area)))) {
    *sense = kSenseWriteError;
    return false;
  }
  return true;
}

const std::uint8_t* VirtualDevice::MemoryBase(std::uint8_t area) const {
  if (area == AREA_FIRMWARE) return firmware_.data();
  if (area == AREA_DATA) return data_.data();
  return settings_.data();
}

// The time one command spends on the link, as close to `deadline` as the host
// allows: any lateness would be charged to the host in link measurements.
//
// Sleeping lets a virtual machine's processor halt, and coming back from a
// halt is slow: a sleep wakes tens of microseconds late as a rule, and now and
// then milliseconds late, which over a job's thousands of commands costs
// about 1 % of its time. So a wait of USB scale waits on the processor while
// fewer devices wait than the machine has cores, keeping one core for the
// window, a recording's writer and the rest of the program. When more devices
// wait at once, every wait sleeps until 100 µs before its end, with the
// thread's timer slack at its least, yields until the last 20 µs and waits
// those out without a system call (a yield is one, which on a virtual machine
// can take a microsecond).
void VirtualDevice::WaitLinkTime(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  const auto pause = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  };
  static std::atomic<unsigned> waiting{0};
  static const unsigned spare_cores = std::max(1U, std::thread::hardware_concurrency()) - 1;
  struct Waiting {
    const unsigned count = waiting.fetch_add(1, std::memory_order_relaxed) + 1;
    ~Waiting() { waiting.fetch_sub(1, std::memory_order_relaxed); }
  } self;
  if (self.count <= spare_cores && deadline - Clock::now() <= kLongestProcessorWait) {
    while (Clock::now() < deadline) pause();
    return;
  }
#ifdef __linux__
  thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  const auto spin = precise ? std::chrono::microseconds(100) : std::chrono::microseconds(400);
#else
  const auto spin = std::chrono::microseconds(400);
#endif
  if (deadline - Clock::now() > spin) std::this_thread::sleep_until(deadline - spin);
  const auto last = deadline - std::chrono::microseconds(20);
  while (Clock::now() < last) std::this_thread::yield();
  while (Clock::now() < deadline) pause();
}

DeviceErrorInfo VirtualDevice::LastFailure() const {
  std::lock_guard lock(mutex_);
  return last_failure_;
}

bool VirtualDevice::HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                                  std::span<std::uint8_t> buffer, DataDirection direction) {
  // The link time counts from the command's arrival and includes the
  // device's own work on it, as a real device's answer time does: what the
  // device does is never charged to the host.
  const auto arrived = std::chrono::steady_clock::now();
  unsigned latency = 0;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    latency = config_.latency_us;
    if (commands_left_ == 0) {
      // Unplugged: no answer, so no sense data either.
      Record(cdb, direction, false);
      last_failure_ = {DeviceErrorKind::kNoAnswer, 0, {}};
    } else {
      if (commands_left_ > 0) --commands_left_;
      Sense sense = kSenseNone;
      ok = Execute(cdb, buffer, direction, &sense);
      Record(cdb, direction, ok, sense);
      if (!ok) {
        char text[32];
        std::snprintf(text, sizeof text, "ASC 0x%02X, ASCQ 0x%02X", sense[1], sense[2]);
        last_failure_ = {DeviceErrorKind::kCheckCondition, sense[0], text};
      }
    }
  }
  if (latency) WaitLinkTime(arrived + std::chrono::microseconds(latency));
  busy_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - arrived)
                  .count();
  return ok;
}

void VirtualDevice::FailRead(std::uint8_t area, std::uint32_t address, int times) {
  std::lock_guard lock(mutex_);
  config_.fail_reads.push_back({area, address, times});
}

void VirtualDevice::BadWrite(std::uint8_t area, std::uint32_t address, int times) {
  std::lock_guard lock(mutex_);
  config_.bad_writes.push_back({area, address, times});
}

void VirtualDevice::RefuseFirstBlock(bool on) {
  std::lock_guard lock(mutex_);
  config_.refuse_first_block = on;
}

void VirtualDevice::UnplugAfter(int commands) {
  std::lock_guard lock(mutex_);
  commands_left_ = commands;
}

void VirtualDevice::SetSignature(bool present) {
  std::lock_guard lock(mutex_);
  config_.signature = present;
}

void VirtualDevice::SetLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  config_.latency_us = static_cast<unsigned>(latency.count());
}

void VirtualDevice::SetIdentity(const ComponentVersions& versions, std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  config_.fw_version = versions.fw;
  config_.db_version = versions.db;
  config_.voice_version = versions.voice;
  config_.sig_version = versions.sig;
  config_.seed = seed;
}

void VirtualDevice::ClearFaults() {
  std::lock_guard lock(mutex_);
  config_.fail_reads.clear();
  config_.bad_writes.clear();
  config_.refuse_first_block = false;
  commands_left_ = -1;
}

void VirtualDevice::Record(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction,
                           bool ok, Sense sense) {
  CommandRecord record;
  std::copy(cdb.begin(), cdb.end(), record.cdb.begin());
  record.direction = direction;
  record.ok = ok;
  record.sense = sense;
  log_.push_back(record);
}

std::vector<CommandRecord> VirtualDevice::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void VirtualDevice::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::chrono::nanoseconds VirtualDevice::BusyTime() const {
  return std::chrono::nanoseconds(busy_ns_.load());
}

int VirtualDevice::CommandCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(log_.size());
}

int VirtualDevice::CountOf(std::uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                        [opcode](const auto& r) { return r.cdb[0] == opcode; }));
}

int VirtualDevice::CountOf(std::uint8_t opcode, std::uint8_t area, std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  const std::uint32_t block = address / kBlockSize;
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const auto& r) {
    const DecodedCommand command = DecodeCdb(r.cdb);
    return r.cdb[0] == opcode && command.area == area && command.block == block;
  }));
}

int VirtualDevice::FailedCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(log_.begin(), log_.end(), [](const auto& r) { return !r.ok; }));
}

ComponentVersions VersionsOf(const VirtualDeviceConfig& config) {
  ComponentVersions versions;
  versions.fw = config.fw_version;
  versions.db = config.db_version;
  versions.voice = config.voice_version;
  versions.sig = config.sig_version;
  return versions;
}

}  // namespace velmora::sim
