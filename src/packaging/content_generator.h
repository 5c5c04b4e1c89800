// Realistic device memory for any model and any versions: what the
// identification expects to find (firmware signature, known-image sums,
// voice version, database header, signature-block version, menu block), over
// deterministic pseudo-random content. The package builder cuts its components
// from the same content, so a device generated with the versions and seed of
// a package already holds that package ("Same" for every component).
//
// Typical use in a test (sim/generated_device.h makes the virtual device):
//   packaging::ComponentVersions v;  v.fw = {0, 3, 0, 1};
//   auto device = sim::MakeGeneratedDevice(8, v, /*seed=*/7);
//   backend_->Attach(0, device);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "packaging/component_versions.h"
#include "platform/result.h"

namespace velmora::packaging {

// Component lengths the generator uses unless told otherwise; small enough to
// keep tests quick, large enough to span many blocks.
inline constexpr std::uint32_t kDefaultVoiceLength = 0x80000;
inline constexpr std::uint32_t kDefaultDbLength = 0x40000;
// The database header sits this far into the database; the version characters
// are its bytes 1, 3, 5..10.
inline constexpr std::uint32_t kDbHeaderOffset = 12;
inline constexpr std::uint32_t kDbHeaderLength = 11;
inline constexpr std::array<int, 8> kDbHeaderVersionBytes{1, 3, 5, 6, 7, 8, 9, 10};
// The firmware signature's marker before the model code and the version.
inline constexpr std::array<std::uint8_t, 3> kFirmwareMarker{0xA4, 0x5B, 0x6D};
inline constexpr std::uint32_t kFirmwareSignatureLength = 8;
// Bytes 1020..1023 of a menu block kept in data memory.
inline constexpr std::array<std::uint8_t, 4> kMenuTrailer{0x19, 0x54, 0xAF, 0x13};

struct ContentOptions {
  std::uint32_t voice_length = 0;  // 0: the model's default
  std::uint32_t db_length = 0;     // 0: the model's default
};

// Where the components lie in data memory for one device or one package.
struct DataPlan {
  std::uint32_t voice_length = 0;  // from address 0; 0 when the model has no voice
  std::uint32_t db_address = 0;
  std::uint32_t db_length = 0;   // 0 when the model has no database
  bool signature_block = false;  // the last 0x2000 bytes, with its version in the last four
  bool menu_in_data = false;     // the menu block at kMenuAddressB
};

// The database address identification finds on a device with this firmware:
// a firmware the known-image table recognises gives layout 0, one found by its
// signature gives layout 1 or 2 (models 3 and 4; the others have one address).
std::uint32_t InstalledDbAddress(int model, const VersionDigits& fw);
// The address a package with this firmware version writes its database to.
std::uint32_t PackageDbAddress(int model, const VersionDigits& fw);

// Models 2 to 4 keep voice packs that only the known-voice table names.
bool UsesKnownVoiceTable(int model);
// Models whose package carries a signature block (the "_S" names).
bool HasSignatureBlock(int model);

DataPlan PlanData(int model, std::uint32_t db_address, const ContentOptions& options = {});
// The reason when the lengths do not fit the memory or the package.
[[nodiscard]] Result<void> CheckPlan(int model, const DataPlan& plan);

// Generated memory, and what could not be had while making it (a warning:
// the memory is usable all the same).
struct GeneratedMemory {
  std::vector<std::uint8_t> bytes;
  std::string warning;  // empty unless a known-image row could not be fitted
};

// The whole firmware memory (the model's fw_area_size): loader area, image
// from 0x3000 with the signature 0x110 before the end, last 0x100 bytes 0xFF.
// Models 1 to 4: the image matches exactly the known-firmware row of the
// version, or none when the table has no such version (the warning says
// when that could not be had).
GeneratedMemory GenerateFirmware(int model, const VersionDigits& fw, std::uint64_t seed);
// The whole data memory laid out by the plan.
GeneratedMemory GenerateData(int model, const ComponentVersions& versions, std::uint64_t seed,
                             const DataPlan& plan);
// A menu block with valid values in bytes 0..44 (and the trailer when kept in data memory).
std::array<std::uint8_t, kBlockSize> GenerateMenuBlock(int model, std::uint64_t seed);

struct DeviceContent {
  std::vector<std::uint8_t> firmware;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> settings;  // the block of area 2
  std::string warning;                 // empty unless a known-image row could not be fitted
};
// Everything a device of the model with these versions holds.
DeviceContent GenerateDeviceContent(int model, const ComponentVersions& versions,
                                    std::uint64_t seed, const ContentOptions& options = {});

}  // namespace velmora::packaging
