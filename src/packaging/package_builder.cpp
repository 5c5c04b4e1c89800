/*
 * Assembles an update package in one growing byte vector. BuildPackage checks the request, then
 * places the firmware slots, voice, database and signature block at their catalogue offsets, each
 * either supplied by the caller or cut from generated device memory. Lengths of supplied parts
 * enter the data plan before CheckPlan runs, so supplied and generated parts pass the same fit
 * check. The header is encoded last, once the final sizes are known. PackageName and
 * PackageSlotModels answer the naming and slot questions from the same catalogue entries.
 */
#include "packaging/package_builder.h"

#include <algorithm>
#include <cstdint>

#include "device/model_catalogue.h"
#include "packages/package_header_layout.h"

namespace velmora::packaging {
namespace {

// The range must lie inside memory, since the iterators are built straight from the two numbers.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& memory, std::uint32_t offset,
                                std::uint32_t length) {
  return {memory.begin() + offset, memory.begin() + offset + length};
}

// Grows the vector only when the component reaches past its end, so components can be placed in
// any order. Gaps read as 0xFF: 4 bytes placed at 0x20 in a 16-byte vector make it 0x24 long, with
// 0xFF in 0x10..0x1F.
void Place(std::vector<std::uint8_t>& bytes, std::uint32_t offset,
           const std::vector<std::uint8_t>& component) {
  if (bytes.size() < offset + component.size()) bytes.resize(offset + component.size(), 0xFF);
  std::copy(component.begin(), component.end(), bytes.begin() + offset);
}

// The firmware component of a model: the image from where the update writes
// it (0x08003000, or 0x08006000 on models 20 and 21) to the area's end.
std::vector<std::uint8_t> FirmwareComponent(int model, const VersionDigits& fw,
                                            std::uint64_t seed) {
  const auto memory = GenerateFirmware(model, fw, seed).bytes;
  const std::uint32_t start = FirmwareImageStart(model);
  return Slice(memory, start, static_cast<std::uint32_t>(memory.size()) - start);
}

}  // namespace

// Writes in place and never grows the vector, which must already hold offset + 4 bytes. 0x12345678
// is stored as 78 56 34 12.
void PutLe32(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
  return value;
}

std::string PackageName(int model, const ComponentVersions& versions) {
  const auto& info = ModelFor(model);
  if (info.pattern.empty()) return {};
  // The order is fixed: the first run of '?' in the pattern takes the firmware field, the next
  // voice, then database, then signature. ParsePackageName reads the fields back in the same
  // order.
  const std::string fields[] = {VersionDigitsText(versions.fw), VersionDigitsText(versions.voice),
                                DbNameField(versions.db), VersionDigitsText(versions.sig)};
  std::string name(info.prefix);
  std::size_t field = 0;
  for (std::size_t i = 0; i < info.pattern.size();) {
    if (info.pattern[i] != '?') {
      name += info.pattern[i++];
      continue;
    }
    std::size_t run = 0;
    while (i + run < info.pattern.size() && info.pattern[i + run] == '?') ++run;
    // A run takes the leading characters of its field, so a run of two keeps the first two. Runs
    // after the fourth have no field and become zeros.
    name += field < 4 ? fields[field].substr(0, run) : std::string(run, '0');
    ++field;
    i += run;
  }
  return name;
}

std::vector<int> PackageSlotModels(int model) {
  const auto& info = ModelFor(model);
  if (info.image_slot < 0) return {model};
  std::vector<int> slots;
  for (int code = kMinModelCode; code <= kMaxModelCode; ++code) {
    const auto& other = ModelFor(code);
    if (other.image_slot < 0 || other.prefix != info.prefix) continue;
    // Slots are indexed by image_slot and not by the order of the codes, so the vector grows to
    // whichever slot number turns up.
    if (slots.size() <= static_cast<std::size_t>(other.image_slot)) {
      slots.resize(other.image_slot + 1, 0);
    }
    slots[other.image_slot] = code;
  }
  return slots;
}

Result<Package> BuildPackage(const PackageRequest& request) {
  auto fail = [](std::string text) { return Fail(std::move(text)); };
  const int model = request.model;
  const auto& info = ModelFor(model);
  // Must come before the room is computed: subtracting the compare offset from an area of zero
  // would wrap to a huge unsigned number.
  if (info.pattern.empty() || info.fw_area_size == 0) {
    return fail("model " + std::to_string(model) + " has no packages");
  }
  const std::uint32_t fw_room = info.fw_area_size - kFirmwareCompareOffset;
  const std::uint32_t slot_room = info.fw_fixed_length ? info.fw_fixed_length : fw_room;
  if (request.fw && request.fw->size() > slot_room) {
    return fail("the firmware is longer than its place (" + std::to_string(slot_room) + " bytes)");
  }
  Package package;
  package.name = PackageName(model, request.versions);

  // Model 1: the package is the bare firmware image.
  if (!(info.components & kHasVoice)) {
    package.bytes =
        request.fw ? *request.fw : FirmwareComponent(model, request.versions.fw, request.seed);
    return package;
  }

  DataPlan plan = PlanData(model, PackageDbAddress(model, request.versions.fw), request.options);
  // The real lengths replace the planned ones here, so that CheckPlan and GenerateData work with
  // what the package will hold.
  if (request.voice) plan.voice_length = static_cast<std::uint32_t>(request.voice->size());
  if (request.db) plan.db_length = static_cast<std::uint32_t>(request.db->size());
  for (const auto* part : {&request.voice, &request.db}) {
    if (*part && (*part)->size() > kMaxComponentLength) {
      return fail("a component is longer than 8 MiB");
    }
  }
  if (request.sig && request.sig->size() > kSignatureBlockSize) {
    return fail("the signature block is longer than 0x2000 bytes");
  }
  if (request.sig && !plan.signature_block) {
    return fail("model " + std::to_string(model) + " packages carry no signature block");
  }
  if (request.db && !(info.components & kHasDatabase)) {
    return fail("model " + std::to_string(model) + " packages carry no database");
  }
  if (auto fits = CheckPlan(model, plan); !fits) return fail(fits.error());

  package.bytes.assign(kPackageHeaderSize, 0);
  // dwFwLength spans every slot of the family, from the first slot's start
  // whichever slot this model takes.
  std::uint32_t first_slot = UINT32_MAX;
  for (int code : PackageSlotModels(model)) {
    first_slot = std::min(first_slot, ModelFor(code).fw_package_offset);
  }
  std::uint32_t fw_total = 0;
  for (int code : PackageSlotModels(model)) {
    const auto& slot = ModelFor(code);
    auto image = code == model && request.fw
                     ? *request.fw
                     : FirmwareComponent(code, request.versions.fw, request.seed);
    // Pads a short image so that the slot is filled to its fixed length. A supplied image cannot
    // be cut here, because its size was checked against slot_room.
    if (slot.fw_fixed_length) image.resize(slot.fw_fixed_length, 0xFF);
    Place(package.bytes, slot.fw_package_offset, image);
    // The furthest slot end counts, measured from the first slot. Two slots at 0x10 and 0x8010 of
    // 0x8000 bytes each give 0x10000.
    fw_total = std::max<std::uint32_t>(
        fw_total, slot.fw_package_offset + static_cast<std::uint32_t>(image.size()) - first_slot);
  }
  // One generated data memory serves all three parts: voice from address 0, the database from its
  // planned address and the signature block from its own.
  const auto data = GenerateData(model, request.versions, request.seed, plan).bytes;
  const auto voice = request.voice ? *request.voice : Slice(data, 0, plan.voice_length);
  Place(package.bytes, info.voice_package_offset, voice);
  std::vector<std::uint8_t> db;
  if (info.components & kHasDatabase) {
    db = request.db ? *request.db : Slice(data, plan.db_address, plan.db_length);
    Place(package.bytes, info.db_package_offset, db);
  }
  std::vector<std::uint8_t> sig;
  if (plan.signature_block) {
    sig = request.sig ? *request.sig : Slice(data, kSignatureBlockAddress, kSignatureBlockSize);
    Place(package.bytes, kSignaturePackageOffset, sig);
  }
  PackageHeader header;
  header.dwFwLength = fw_total;
  header.dwVoiceLength = static_cast<std::uint32_t>(voice.size());
  header.dwDbLength = static_cast<std::uint32_t>(db.size());
  // The narrowing loses nothing, as the block is at most 0x2000 bytes and the field holds 16 bits.
  header.wSigLength = static_cast<std::uint16_t>(sig.size());
  const PackageHeaderBytes header_bytes = EncodePackageHeader(header);
  std::copy(header_bytes.begin(), header_bytes.end(), package.bytes.begin());
  return package;
}

Package BuildPackage(int model, const ComponentVersions& versions, std::uint64_t seed,
                     const ContentOptions& options) {
  PackageRequest request;
  request.model = model;
  request.versions = versions;
  request.seed = seed;
  request.options = options;
  // The reason for a failure is dropped here; callers that need it use the PackageRequest
  // overload.
  return BuildPackage(request).value_or(Package{});
}

}  // namespace velmora::packaging
