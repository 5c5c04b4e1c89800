#include "sim/virtual_device.h"

#include <algorithm>
#include <cstring>

#include "device/identify_answer.h"
#include "device/model_catalogue.h"

namespace velmora::sim {
namespace {

std::uint32_t BlockOf(std::span<const std::uint8_t, kCdbLength> cdb) {
  return (std::uint32_t{cdb[2]} << 24) | (std::uint32_t{cdb[3]} << 16) |
         (std::uint32_t{cdb[4]} << 8) | cdb[5];
}

// The fixed bytes of a read or write block; anything else is a malformed command.
bool WellFormedBlockCommand(std::span<const std::uint8_t, kCdbLength> cdb) {
  return cdb[6] == 0 && cdb[7] == 0 && cdb[8] == 0x01 && cdb[9] == 0 && cdb[10] == 0 &&
         cdb[11] == 0;
}

}  // namespace

VirtualDevice::VirtualDevice(VirtualDeviceConfig config)
    : config_(config),
      firmware_(ModelFor(config.model).fw_area_size, 0xFF),
      data_(ModelFor(config.model).data_area_size, 0xFF),
      settings_(kBlockSize, 0xFF) {}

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

bool VirtualDevice::HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb,
                                  std::span<std::uint8_t> buffer, DataDirection direction) {
  std::lock_guard lock(mutex_);
  bool ok = false;
  const std::uint8_t opcode = cdb[0];
  if (opcode == 0x12 && direction == DataDirection::kIn) {
    const auto answer = IdentifyAnswer();
    std::copy(answer.begin(), answer.end(), buffer.begin());
    ok = true;
  } else if ((opcode == 0xC8 || opcode == 0xCA) && WellFormedBlockCommand(cdb)) {
    std::uint8_t* memory = Locate(cdb[1], BlockOf(cdb));
    if (memory && opcode == 0xC8 && direction == DataDirection::kIn) {
      std::memcpy(buffer.data(), memory, kBlockSize);
      ok = true;
    } else if (memory && opcode == 0xCA && direction == DataDirection::kOut) {
      std::memcpy(memory, buffer.data(), kBlockSize);
      ok = true;
    }
  }
  Record(cdb, direction, ok);
  return ok;
}

void VirtualDevice::Record(std::span<const std::uint8_t, kCdbLength> cdb, DataDirection direction,
                           bool ok) {
  CommandRecord record;
  std::copy(cdb.begin(), cdb.end(), record.cdb.begin());
  record.direction = direction;
  record.ok = ok;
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

int VirtualDevice::CommandCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(log_.size());
}

int VirtualDevice::CountOf(std::uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                        [opcode](const auto& r) { return r.cdb[0] == opcode; }));
}

}  // namespace velmora::sim
