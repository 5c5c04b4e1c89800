#include "kernel/device_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "device/model_catalogue.h"
#include "device/protocol.h"
#include "packaging/package_inspector.h"

namespace velmora::kernel_test {
namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kInquiry = kOpIdentify;
constexpr std::uint8_t kModeSense6 = 0x1A;
constexpr std::uint8_t kStartStop = 0x1B;
constexpr std::uint8_t kPreventAllow = 0x1E;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kSynchronizeCache = 0x35;
constexpr std::uint8_t kModeSense10 = 0x5A;
constexpr std::uint8_t kServiceActionIn16 = 0x9E;
constexpr std::uint8_t kReadCapacity16 = 0x10;  // service action of 0x9E
constexpr std::uint8_t kReadBlock = kOpReadBlock;
constexpr std::uint8_t kWriteBlock = kOpWriteBlock;

// The disk the kernel sees: small, blank, never written by anyone.
constexpr std::uint32_t kDiskSectors = 64;
constexpr std::uint32_t kSectorSize = 512;

std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
  return b.size() < at + 2 ? 0 : (std::uint32_t{b[at]} << 8) | b[at + 1];
}

std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return b.size() < at + 4 ? 0 : (Be16(b, at) << 16) | Be16(b, at + 2);
}

void PutBe32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// Copies a reply into the host's buffer, cut to the allocation length the
// command gave and to the buffer the host offered.
Answer Reply(std::span<const std::uint8_t> reply, std::size_t allocation,
             std::span<std::uint8_t> data) {
  Answer answer;
  answer.length = std::min({reply.size(), allocation, data.size()});
  std::copy_n(reply.begin(), answer.length, data.begin());
  return answer;
}

std::optional<BlockAddress> ParseBlock(const std::string& text) {
  sim::BlockFault fault;
  // The fault syntax of --simulate is AREA:ADDR[:N]; borrow its parser.
  auto spec = sim::ParseSimulateSpec("1,fail-read=" + text);
  if (!spec || spec->device.fail_reads.size() != 1) return std::nullopt;
  fault = spec->device.fail_reads.front();
  return BlockAddress{fault.area, fault.address / kBlockSize};
}

}  // namespace

Flow FlowOf(std::uint8_t opcode) {
  switch (opcode) {
    case kWriteBlock:
    case kWrite10:
      return Flow::kOut;
    case kRequestSense:
    case kInquiry:
    case kModeSense6:
    case kReadCapacity10:
    case kRead10:
    case kModeSense10:
    case kServiceActionIn16:
    case kReadBlock:
      return Flow::kIn;
    default:
      return Flow::kNone;
  }
}

int CommandLengthOf(std::uint8_t opcode) {
  static constexpr int kByGroup[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return kByGroup[(opcode >> 5) & 7];
}

SenseData MakeSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
  SenseData sense{};
  sense[0] = 0x70;  // current error, fixed format
  sense[2] = key;
  sense[7] = sizeof(SenseData) - 8;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

std::unique_ptr<DeviceTarget> DeviceTarget::Create(const std::string& spec_text,
                                                   const std::string& control_dir,
                                                   std::string* error) {
  auto spec = sim::ParseSimulateSpec(spec_text);
  if (!spec) {
    *error = spec.error();
    return nullptr;
  }
  std::unique_ptr<DeviceTarget> target(new DeviceTarget(std::move(*spec), control_dir));
  if (!target->device_->ImageError().empty()) {
    *error = "image " + target->device_->ImageError();
    return nullptr;
  }
  return target;
}

DeviceTarget::DeviceTarget(sim::SimulateSpec spec, std::string control_dir)
    : spec_(std::move(spec)),
      device_(std::make_shared<sim::VirtualDevice>(spec_.device)),
      control_dir_(std::move(control_dir)) {}

bool DeviceTarget::IsDeviceCommand(std::span<const std::uint8_t> cdb) {
  return !cdb.empty() && (cdb[0] == kReadBlock || cdb[0] == kWriteBlock);
}

std::optional<BlockAddress> DeviceTarget::BlockOf(std::span<const std::uint8_t> cdb) {
  if (!IsDeviceCommand(cdb) || cdb.size() < 6) return std::nullopt;
  return BlockAddress{cdb[1], Be32(cdb, 2)};
}

Misbehaviour DeviceTarget::Inspect(std::span<const std::uint8_t> cdb) {
  std::lock_guard lock(mutex_);
  const auto block = BlockOf(cdb);
  const auto on = [&block](std::vector<BlockAddress>& blocks) {
    return block && std::find(blocks.begin(), blocks.end(), *block) != blocks.end();
  };
  if (on(faults_.mark)) {
    faults_.mark.clear();
    Touch("mark");
  }
  const bool hang_write = cdb[0] == kWriteBlock && on(faults_.hang_write);
  if (!faults_.hanging && (on(faults_.hang) || hang_write)) {
    faults_.hanging = true;
    Touch("mark");
  }
  // A hung device answers nothing at all, not even the disk driver's commands.
  if (faults_.hanging) {
    ++stats_.hung;
    return Misbehaviour::kHang;
  }
  if (cdb[0] == kReadBlock && on(faults_.stall)) return Misbehaviour::kStall;
  if (cdb[0] == kReadBlock && on(faults_.short_residue)) return Misbehaviour::kShortResidue;
  return Misbehaviour::kNone;
}

Answer DeviceTarget::Fail(const SenseData& sense) {
  Answer answer;
  answer.status = 0x02;
  answer.sense = sense;
  last_sense_ = sense;
  ++stats_.failed;
  return answer;
}

Answer DeviceTarget::Refuse(const SenseData& sense) {
  std::lock_guard lock(mutex_);
  return Fail(sense);
}

Answer DeviceTarget::Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (stats_.commands++ == 0) stats_.first = now;
  stats_.last = now;
  if (cdb.empty()) return Fail(MakeSense(0x05, 0x24, 0x00));
  if (cdb[0] == kRequestSense) {
    // What the last failed command left; the bulk-only host asks for it
    // after every failed status.
    SenseData sense = last_sense_[0] ? last_sense_ : MakeSense(0x00, 0x00, 0x00);
    last_sense_ = {};
    return Reply(sense, cdb.size() > 4 ? cdb[4] : 0, data);
  }
  last_sense_ = {};
  const std::uint32_t last_sector = kDiskSectors - 1;
  switch (cdb[0]) {
    case kTestUnitReady:
    case kStartStop:
    case kPreventAllow:
    case kSynchronizeCache:
    case kWrite10:  // the kernel's disk never writes; nothing to keep
      return {};
    case kReadCapacity10: {
      std::uint8_t reply[8];
      PutBe32(reply, last_sector);
      PutBe32(reply + 4, kSectorSize);
      return Reply(reply, sizeof reply, data);
    }
    case kServiceActionIn16: {
      if ((cdb[1] & 0x1F) != kReadCapacity16) break;
      std::uint8_t reply[32] = {};
      PutBe32(reply + 4, last_sector);
      PutBe32(reply + 8, kSectorSize);
      return Reply(reply, Be32(cdb, 10), data);
    }
    case kModeSense6: {
      // Header only: no block descriptor, no pages, not write-protected.
      const std::uint8_t reply[4] = {3, 0, 0, 0};
      return Reply(reply, cdb.size() > 4 ? cdb[4] : 0, data);
    }
    case kModeSense10: {
      const std::uint8_t reply[8] = {0, 6, 0, 0, 0, 0, 0, 0};
      return Reply(reply, Be16(cdb, 7), data);
    }
    case kRead10: {
      const std::uint32_t lba = Be32(cdb, 2);
      const std::uint32_t count = Be16(cdb, 7);
      if (lba + count > kDiskSectors) return Fail(MakeSense(0x05, 0x21, 0x00));
      Answer answer;
      answer.length = std::min<std::size_t>(std::size_t{count} * kSectorSize, data.size());
      std::fill_n(data.begin(), answer.length, 0);
      return answer;
    }
    case kInquiry:
      // The device knows no vital product data pages.
      if (cdb.size() > 1 && (cdb[1] & 0x01)) return Fail(MakeSense(0x05, 0x24, 0x00));
      break;
    default:
      break;
  }
  return RunOnDevice(cdb, data);
}

// The device's own commands (identify, read block, write block) and every
// opcode not answered above go to the virtual device, which rejects what it
// does not know just as the device would.
Answer DeviceTarget::RunOnDevice(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
  Cdb block{};
  // Bytes that did not arrive (LIO passes ten of them for 0xC0..0xDF) are
  // zero, as the device's commands always carry there.
  std::copy_n(cdb.begin(), std::min<std::size_t>(cdb.size(), kCdbLength), block.begin());
  if (IsDeviceCommand(cdb) || cdb[0] == kInquiry) ++stats_.device_commands;
  std::array<std::uint8_t, kBlockSize> scratch{};
  const bool whole = data.size() >= static_cast<std::size_t>(kBlockSize);
  std::span<std::uint8_t> buffer =
      whole ? data.first(kBlockSize) : std::span<std::uint8_t>(scratch);
  const Flow flow = FlowOf(cdb[0]);
  if (!whole && flow == Flow::kOut) std::copy(data.begin(), data.end(), scratch.begin());
  device_->ClearLog();
  const bool ok = device_->HandleCommand(
      block, buffer, flow == Flow::kOut ? DataDirection::kOut : DataDirection::kIn);
  if (!ok) {
    const auto log = device_->Log();
    const sim::Sense sense = log.empty() ? sim::kSenseNone : log.back().sense;
    // No sense at all means the device did not answer; say so as a target would.
    if (sense == sim::kSenseNone) return Fail(MakeSense(0x04, 0x44, 0x00));
    return Fail(MakeSense(sense[0], sense[1], sense[2]));
  }
  if (flow != Flow::kIn) return {};
  std::size_t allocation = kBlockSize;
  // A standard INQUIRY gets what its allocation length asks for, no more:
  // the device's identify answer is an INQUIRY answer.
  if (cdb[0] == kInquiry) allocation = Be16(cdb, 3);
  Answer answer;
  answer.length = std::min({allocation, data.size(), static_cast<std::size_t>(kBlockSize)});
  if (!whole) std::copy_n(scratch.begin(), answer.length, data.begin());
  return answer;
}

void DeviceTarget::NoteReset() {
  std::lock_guard lock(mutex_);
  ++stats_.resets;
}

void DeviceTarget::NoteCommandLength(std::uint8_t opcode, int length) {
  if (opcode != kReadBlock && opcode != kWriteBlock) return;
  std::lock_guard lock(mutex_);
  stats_.min_length = std::min(stats_.min_length, length);
  stats_.max_length = std::max(stats_.max_length, length);
}

void DeviceTarget::Touch(const std::string& name) {
  std::ofstream(control_dir_ + "/" + name) << "\n";
}

// Which of the package's components lie in the device's memory byte for
// byte where an update puts them: what a report of "written" must match.
// Where that is follows from the package's file name as the update reads it
// (models 3 and 4 put the database where the name's firmware version says).
// A name that does not tell leaves the check unable to judge: it says why in
// *unjudged and names nothing held, rather than compare at a guessed address.
std::string DeviceTarget::HeldComponents(std::string* unjudged) {
  std::ifstream file(package_, std::ios::binary);
  if (!file) {
    *unjudged = "cannot open " + package_;
    return {};
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const int model = spec_.device.model;
  const std::string name = std::filesystem::path(package_).filename().string();
  const auto report = packaging::InspectPackage(name, bytes, model);
  // The name's pattern is that of the lowest model sharing the prefix (8 for 9).
  if (report.name.model == 0 || ModelFor(report.name.model).prefix != ModelFor(model).prefix) {
    *unjudged = "the name " + name + " fits no package name of model " + std::to_string(model);
    return {};
  }
  // The first `length` bytes of the component lie in `memory` from `at` on.
  const auto holds = [&bytes](const packaging::ComponentInfo& c, const std::vector<std::uint8_t>& memory,
                              std::uint64_t at, std::uint32_t length) {
    if (c.offset + std::uint64_t{length} > bytes.size() || length > c.length) return false;
    if (at + length > memory.size()) return false;
    return std::equal(bytes.begin() + c.offset, bytes.begin() + c.offset + length,
                      memory.begin() + at);
  };
  std::string held;
  for (const auto& c : report.components) {
    bool ok = false;
    std::string component;
    if (c.label.rfind("firmware", 0) == 0) {
      if (c.model != 0 && c.model != model) continue;
      // The update writes the image from its first byte on where the model's
      // firmware starts (0x08006000 on 20 and 21, 0x08003000 on the others)
      // and stops short of the area's last 0x100 bytes: on 20 and 21 the
      // image's last 0x3000 bytes find no room and are never written.
      const std::uint32_t start = FirmwareImageStart(model);
      component = "firmware";
      ok = holds(c, device_->Firmware(), start, std::min(c.length, FirmwareEnd(model) - start));
    } else if (c.label == "voice") {
      component = "voice";
      ok = holds(c, device_->Data(), 0, c.length);
    } else if (c.label == "database") {
      // No address: the name's firmware field is no version (models 3 and 4).
      if (report.db_address == 0) {
        *unjudged =
            "the name " + name + " gives no database address for model " + std::to_string(model);
        return {};
      }
      component = "database";
      ok = holds(c, device_->Data(), report.db_address, c.length);
    } else if (c.label == "signature block") {
      component = "signature";
      ok = holds(c, device_->Data(), kSignatureBlockAddress, c.length);
    }
    if (ok) held += (held.empty() ? "" : " ") + component;
  }
  return held;
}

void DeviceTarget::WriteStats() {
  const auto busy =
      std::chrono::duration_cast<std::chrono::microseconds>(stats_.last - stats_.first);
  std::ostringstream text;
  text << "commands=" << stats_.commands << "\n"
       << "device_commands=" << stats_.device_commands << "\n"
       << "failed=" << stats_.failed << "\n"
       << "hung=" << stats_.hung << "\n"
       << "resets=" << stats_.resets << "\n"
       << "block_cdb_min=" << (stats_.max_length ? stats_.min_length : 0) << "\n"
       << "block_cdb_max=" << stats_.max_length << "\n"
       << "busy_us=" << busy.count() << "\n"
       << "errors=" << stats_.errors << "\n";
  if (!package_.empty()) {
    std::string unjudged;
    const std::string held = HeldComponents(&unjudged);
    text << "holds=" << held << "\n"
         << "unjudged=" << unjudged << "\n";
  }
  const std::string path = control_dir_ + "/stats";
  std::ofstream(path + ".new") << text.str();
  std::rename((path + ".new").c_str(), path.c_str());
}

void DeviceTarget::Reload() {
  std::lock_guard lock(mutex_);
  WriteStats();
  stats_ = {};
  faults_ = {};
  package_.clear();
  device_->ClearFaults();
  std::remove((control_dir_ + "/mark").c_str());
  std::ifstream file(control_dir_ + "/control");
  std::string word;
  while (file >> word) {
    std::replace(word.begin(), word.end(), ',', ' ');
    std::istringstream parts(word);
    std::string part;
    while (parts >> part) {
      const auto eq = part.find('=');
      const std::string key = part.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
      if (key == "package") {
        package_ = value;
        continue;
      }
      if (part == "fresh") {
        device_ = std::make_shared<sim::VirtualDevice>(spec_.device);
        continue;
      }
      std::vector<BlockAddress>* slot = key == "hang"            ? &faults_.hang
                                        : key == "hang-write"    ? &faults_.hang_write
                                        : key == "mark"          ? &faults_.mark
                                        : key == "stall-read"    ? &faults_.stall
                                        : key == "short-residue" ? &faults_.short_residue
                                                                 : nullptr;
      if (slot) {
        if (const auto block = ParseBlock(value)) {
          slot->push_back(*block);
        } else {
          stats_.errors += part + ";";
        }
        continue;
      }
      // Otherwise a fault of the virtual device, in --simulate's words.
      auto spec = sim::ParseSimulateSpec(std::to_string(spec_.device.model) + "," + part);
      if (!spec) {
        stats_.errors += part + ";";
        continue;
      }
      for (const auto& f : spec->device.fail_reads) device_->FailRead(f.area, f.address, f.times);
      for (const auto& f : spec->device.bad_writes) device_->BadWrite(f.area, f.address, f.times);
      if (spec->device.refuse_first_block) device_->RefuseFirstBlock(true);
    }
  }
}

}  // namespace velmora::kernel_test
