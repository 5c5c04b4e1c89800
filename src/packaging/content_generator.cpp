/*
 * Builds a model's firmware, data and settings memory from repeatable pseudo-random bytes with the
 * recognisable fields written over them. PlanData decides where the data components lie, CheckPlan
 * tells whether such a plan fits, and GenerateData follows the plan as given. Within each memory
 * the order matters: filler first, then the fixed fields, and last the fit to the known-image
 * table, whose sums must cover the final bytes.
 */
#include "packaging/content_generator.h"

#include <algorithm>

#include "device/device_identity.h"
#include "packaging/byte_stream.h"
#include "packaging/known_image_fit.h"
#include "versions/database_address.h"
#include "versions/known_images.h"

namespace velmora::packaging {
namespace {

// Data content is labelled by the catalogue prefix, not the model number, so models sharing a
// prefix get the same streams from the same seed and versions. Firmware uses the number through
// CodeLabel.
std::string_view DataLabel(int model) { return ModelFor(model).prefix; }

std::string CodeLabel(int model) { return std::to_string(model); }

void FillStream(std::span<std::uint8_t> out, std::uint64_t seed,
                std::initializer_list<std::string_view> labels) {
  ByteStream stream(seed, labels);
  stream.Fill(out);
}

// Lowest and highest stored value of each menu byte.
struct MenuRange {
  std::uint8_t low;
  std::uint8_t high;
};
// An entry's position is the byte's position in the menu block, and both bounds are included: byte
// 33 may be 4 or 5, byte 40 anything from 12 to 40. Inserting an entry would shift the meaning of
// those after it.
constexpr std::array<MenuRange, 45> kMenuRanges{{
    {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 1},   {0, 1},  {0, 1},  {0, 1},  {0, 28},
    {0, 28}, {0, 28}, {0, 28}, {0, 14}, {0, 14},  {0, 18}, {0, 24}, {0, 36}, {0, 20},
    {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 1},   {0, 1},  {0, 1},  {0, 1},  {0, 1},
    {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 2},   {0, 1},  {4, 5},  {1, 3},  {0, 2},
    {0, 4},  {0, 1},  {0, 1},  {0, 28}, {12, 40}, {0, 24}, {0, 22}, {0, 1},  {0, 1},
}};

}  // namespace

bool UsesKnownVoiceTable(int model) {
  // The models whose firmware the known-image tables name are also the ones
  // whose voice packs only the voice table names (model 1 has no voice).
  return !KnownFirmwareTable(model).empty() && (ModelFor(model).components & kHasVoice);
}

bool HasSignatureBlock(int model) {
  return ModelFor(model).pattern.find("_S") != std::string_view::npos;
}

std::uint32_t InstalledDbAddress(int model, const VersionDigits& fw) {
  // The identification's own rule: a table match leaves the layout at 0, a
  // signature match sets it by the firmware version.
  if (ModelFor(model).layout_threshold == 0) return FixedDatabaseAddress(model);
  const std::uint8_t layout =
      RowOfVersion(KnownFirmwareTable(model), fw) >= 0 ? 0 : LayoutForSignatureVersion(model, fw);
  return DatabaseAddressFor(model, layout, fw);
}

// Unlike InstalledDbAddress this does not ask whether the known-image table has the version, so
// the two need not agree for the same firmware.
std::uint32_t PackageDbAddress(int model, const VersionDigits& fw) {
  return DatabaseAddressForFirmware(model, VersionNumber(fw));
}

DataPlan PlanData(int model, std::uint32_t db_address, const ContentOptions& options) {
  const auto& info = ModelFor(model);
  DataPlan plan;
  // Without data memory the plan stays at its defaults: lengths 0 and both flags false.
  if (info.data_area_size == 0) return plan;
  const bool has_db = info.components & kHasDatabase;
  // The caller's address is stored only for a model with a database; otherwise it stays 0.
  if (has_db) {
    plan.db_address = db_address;
    plan.db_length = options.db_length ? options.db_length : kDefaultDbLength;
  }
  if (info.components & kHasVoice) {
    if (options.voice_length) {
      plan.voice_length = options.voice_length;
    } else if (UsesKnownVoiceTable(model)) {
      // Long enough for every row of the voice table, but never into the database.
      std::uint32_t longest = 0;
      for (const auto& row : KnownVoiceTable()) longest = std::max(longest, row.dwLength);
      // The voice pack starts at address 0, so its length may equal the database address but not
      // exceed it. For example, a longest row of 0x280000 with a database at 0x200000 gives
      // 0x200000.
      plan.voice_length = std::min(longest, has_db ? db_address : info.data_area_size);
    } else {
      plan.voice_length = kDefaultVoiceLength;
    }
  }
  plan.signature_block = HasSignatureBlock(model);
  plan.menu_in_data = info.menu_location == MenuLocation::kB;
  return plan;
}

Result<void> CheckPlan(int model, const DataPlan& plan) {
  const auto& info = ModelFor(model);
  auto fail = [](std::string text) { return Fail(std::move(text)); };
  // The menu block and the signature block sit at the top of data memory.
  std::uint64_t data_end = info.data_area_size;
  // Each block present can only lower the limit, so the lowest one decides where voice and
  // database must end.
  if (plan.signature_block) data_end = std::min<std::uint64_t>(data_end, kSignatureBlockAddress);
  if (plan.menu_in_data) data_end = std::min<std::uint64_t>(data_end, kMenuAddressB);
  if (plan.db_length && plan.voice_length > plan.db_address) {
    return fail("the voice pack would run into the database");
  }
  if (plan.voice_length > data_end) return fail("the voice pack does not fit the data memory");
  // Added in 64 bits, since a 32-bit sum could wrap and pass: 0xFFFFF000 + 0x40000 would become
  // 0x3F000.
  if (plan.db_length && std::uint64_t{plan.db_address} + plan.db_length > data_end) {
    return fail("the database does not fit the data memory");
  }
  // An offset of 0 in the catalogue skips this test. Otherwise the voice pack must end by the
  // place where the package's database begins.
  if (info.voice_package_offset && info.db_package_offset &&
      std::uint64_t{info.voice_package_offset} + plan.voice_length > info.db_package_offset) {
    return fail("the voice pack does not fit its place in the package");
  }
  if (plan.signature_block && info.db_package_offset &&
      std::uint64_t{info.db_package_offset} + plan.db_length > kSignaturePackageOffset) {
    return fail("the database does not fit its place in the package");
  }
  return {};
}

GeneratedMemory GenerateFirmware(int model, const VersionDigits& fw, std::uint64_t seed) {
  const std::uint32_t size = ModelFor(model).fw_area_size;
  // Starting from 0xFF leaves everything from FirmwareEnd upwards at that value, because the fills
  // below stop there.
  GeneratedMemory made{std::vector<std::uint8_t>(size, 0xFF), {}};
  auto& memory = made.bytes;
  if (size == 0) return made;
  const std::string code = CodeLabel(model);
  const std::string version = VersionDigitsText(fw);
  std::span<std::uint8_t> all(memory);
  // The loader below the image is never written by an update.
  FillStream(all.first(kFirmwareCompareOffset), seed, {"loader", code});
  const std::uint32_t end = FirmwareEnd(model);
  FillStream(all.subspan(kFirmwareCompareOffset, end - kFirmwareCompareOffset), seed,
             {"firmware", code, version});
  const std::uint32_t sig = FirmwareSignatureOffset(model);
  // Written after the fill, which would otherwise overwrite it. For model 3 with version 0301 the
  // eight bytes are A4 5B 6D 03 00 03 00 01.
  std::copy(kFirmwareMarker.begin(), kFirmwareMarker.end(), memory.begin() + sig);
  memory[sig + 3] = static_cast<std::uint8_t>(model);
  std::copy(fw.begin(), fw.end(), memory.begin() + sig + 4);
  const auto table = KnownFirmwareTable(model);
  if (!table.empty()) {
    // Protects everything from the signature to the end of memory, so the fit can alter neither
    // the signature nor the 0xFF bytes after the image.
    const std::vector<Range> keep{{sig, size}};
    if (auto fitted = FitKnownRows(all, kKnownFirmwareStart, table, fw, keep); !fitted) {
      // A failed fit is only a warning: the memory is still returned with its signature in place,
      // but the table may not recognise it as intended.
      made.warning = "firmware " + version + " of model " + code + ": " + fitted.error();
    }
  }
  return made;
}

std::array<std::uint8_t, kBlockSize> GenerateMenuBlock(int model, std::uint64_t seed) {
  std::array<std::uint8_t, kBlockSize> block{};
  ByteStream stream(seed, {"menu", DataLabel(model)});
  stream.Fill(block);
  for (std::size_t i = 0; i < kMenuRanges.size(); ++i) {
    const auto& range = kMenuRanges[i];
    // The random byte is reduced modulo the number of allowed values. For the range 12 to 40 there
    // are 29, so 200 gives 200 % 29 = 26 and is stored as 38. Bytes from 45 on keep their random
    // values.
    block[i] = static_cast<std::uint8_t>(range.low + block[i] % (range.high - range.low + 1));
  }
  if (ModelFor(model).menu_location == MenuLocation::kB) {
    std::copy(kMenuTrailer.begin(), kMenuTrailer.end(), block.end() - kMenuTrailer.size());
  }
  return block;
}

GeneratedMemory GenerateData(int model, const ComponentVersions& versions, std::uint64_t seed,
                             const DataPlan& plan) {
  const std::uint32_t size = ModelFor(model).data_area_size;
  GeneratedMemory made{std::vector<std::uint8_t>(size, 0xFF), {}};
  auto& memory = made.bytes;
  if (size == 0) return made;
  std::span<std::uint8_t> all(memory);
  const std::string_view family = DataLabel(model);
  // The whole memory is filled first, so gaps between components hold content too. The label has
  // no version, so this filler is the same whatever versions are installed.
  FillStream(all, seed, {"free", family});
  std::vector<Range> keep;
  if (plan.voice_length) {
    // Clamped because first() requires a length within the span.
    const auto voice = all.first(std::min<std::size_t>(plan.voice_length, size));
    FillStream(voice, seed, {"voice", family, VersionDigitsText(versions.voice)});
    // The version replaces the first four bytes of the voice pack, and the keep entry stops the
    // fit from changing them.
    std::copy(versions.voice.begin(), versions.voice.end(), voice.begin());
    keep.push_back({0, 4});
  }
  if (plan.db_length) {
    // subspan does not check its bounds, so the planned database must lie inside data memory;
    // CheckPlan tests for that.
    const auto db = all.subspan(plan.db_address, plan.db_length);
    FillStream(db, seed, {"database", family, DbVersionText(versions.db)});
    for (std::size_t i = 0; i < kDbHeaderVersionBytes.size(); ++i) {
      // The version characters are not contiguous. For "10220115", '1' goes to header byte 1, '0'
      // to byte 3 and "220115" to bytes 5 to 10, which are bytes 13, 15 and 17 to 22 of the
      // database.
      db[kDbHeaderOffset + kDbHeaderVersionBytes[i]] = static_cast<std::uint8_t>(versions.db[i]);
    }
    // The whole 11-byte header is protected, including the bytes between the version characters.
    keep.push_back(
        {plan.db_address + kDbHeaderOffset, plan.db_address + kDbHeaderOffset + kDbHeaderLength});
  }
  if (plan.menu_in_data) {
    const auto menu = GenerateMenuBlock(model, seed);
    std::copy(menu.begin(), menu.end(), memory.begin() + kMenuAddressB);
    keep.push_back({kMenuAddressB, kMenuAddressB + kBlockSize});
  }
  if (plan.signature_block) {
    const auto block = all.subspan(kSignatureBlockAddress, kSignatureBlockSize);
    FillStream(block, seed, {"signature", family, VersionDigitsText(versions.sig)});
    std::copy(versions.sig.begin(), versions.sig.end(), memory.begin() + kSigVersionAddress);
    // The entire block is protected, not just its version.
    keep.push_back({kSignatureBlockAddress, kSignatureBlockAddress + kSignatureBlockSize});
  }
  if (UsesKnownVoiceTable(model)) {
    // Must come after every other write, since a later change would spoil the sums. The byte it
    // adjusts may lie anywhere in a row's range outside the keep list, even beyond the voice pack,
    // which is why the other components' fields are listed there too.
    if (auto fitted = FitKnownRows(all, kKnownVoiceStart, KnownVoiceTable(), versions.voice, keep);
        !fitted) {
      made.warning = "voice " + VersionDigitsText(versions.voice) + " of model " +
                     std::to_string(model) + ": " + fitted.error();
    }
  }
  return made;
}

DeviceContent GenerateDeviceContent(int model, const ComponentVersions& versions,
                                    std::uint64_t seed, const ContentOptions& options) {
  DeviceContent content;
  auto firmware = GenerateFirmware(model, versions.fw, seed);
  content.firmware = std::move(firmware.bytes);
  content.warning = std::move(firmware.warning);
  // Uses the address for installed firmware, not the package's, so that the database lies where
  // identification will look on the device.
  const DataPlan plan = PlanData(model, InstalledDbAddress(model, versions.fw), options);
  auto data = GenerateData(model, versions, seed, plan);
  content.data = std::move(data.bytes);
  // One warning is kept: the data's when it has one.
  if (!data.warning.empty()) content.warning = std::move(data.warning);
  if (ModelFor(model).menu_location == MenuLocation::kA) {
    const auto menu = GenerateMenuBlock(model, seed);
    content.settings.assign(menu.begin(), menu.end());
  } else {
    // Models that keep their menu in data memory leave this block unused.
    content.settings.resize(kBlockSize);
    FillStream(content.settings, seed, {"settings", CodeLabel(model)});
  }
  return content;
}

}  // namespace velmora::packaging
