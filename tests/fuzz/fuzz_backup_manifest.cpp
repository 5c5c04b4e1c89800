// A backup's "manifest.json" as anything in the backups folder may hold it:
// any bytes. What the reader accepts is a manifest the restore can trust:
// - the model is one of the family and the drive one of 0..25;
// - every file has a plain name of the folder, named once, a size of at
//   least one byte that lies inside its area of the model's memory, a
//   lower-case SHA-256, and unread ranges [first, end) inside the file;
// - every range of the after-state lies inside its area, with a hash that
//   is either known (64 lower-case hex digits) or not given;
// - what is accepted reads back the same after it is written again.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "support/fuzz_support.h"
#include "backup/backup_manifest.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

std::optional<BackupManifest> Parse(std::string_view text) {
  auto manifest = ManifestFromJson(text);
  FUZZ_CHECK(manifest || !manifest.error().empty(), "a manifest refused without a reason");
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

std::optional<BackupManifest> Load(std::string_view text) {
  static const TempFolder folder;
  const auto path = folder.path() / "manifest.json";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  auto manifest = ReadManifestFile(path.string());
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// ---- The checks.

bool IsHash(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void ExpectInside(int model, std::uint8_t area, std::uint64_t first, std::uint64_t end,
                  const char* what) {
  const ModelInfo& info = ModelFor(model);
  std::uint64_t low = 0, high = 0;
  switch (area) {
    case AREA_FIRMWARE:
      low = FIRMWARE_BASE;
      high = low + info.fw_area_size;
      break;
    case AREA_DATA:
      high = info.data_area_size;
      break;
    case AREA_SETTINGS:
      low = kMenuAddressA;
      high = low + kBlockSize;
      break;
    default:
      FUZZ_CHECK(false, std::string(what) + " in no area");
  }
  high = low + (high - low + kBlockSize - 1) / kBlockSize * kBlockSize;
  FUZZ_CHECK(first < end && first >= low && end <= high,
             std::string(what) + " outside the model's memory");
}

void ExpectTrustworthy(const BackupManifest& m) {
  FUZZ_CHECK(IsValidModelCode(m.model) && ModelFor(m.model).fw_area_size != 0, "model");
  FUZZ_CHECK(m.drive >= 0 && m.drive <= 25, "drive");
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const BackupFileEntry& f = m.files[i];
    FUZZ_CHECK(!f.name.empty() && f.name.find_first_of("/\\:") == std::string::npos &&
                   f.name != "." && f.name != "..",
               "a file name that is no plain name: " + Printable(f.name));
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(m.files[j].name != f.name, "a file named twice");
    FUZZ_CHECK(IsHash(f.sha256), "a file's hash");
    FUZZ_CHECK(f.size > 0, "an empty file");
    ExpectInside(m.model, f.area, f.address, std::uint64_t{f.address} + f.size, "a file");
    for (const auto& [first, end] : f.unread) {
      FUZZ_CHECK(first < end && end <= f.size, "an unread range outside its file");
    }
  }
  for (const WrittenRange& r : m.after) {
    ExpectInside(m.model, r.area, r.first, r.end, "an after-state range");
    FUZZ_CHECK(r.sha256.empty() || IsHash(r.sha256), "an after-state hash");
  }
}

bool Same(const BackupManifest& a, const BackupManifest& b) {
  if (a.files.size() != b.files.size() || a.after.size() != b.after.size()) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const auto& x = a.files[i];
    const auto& y = b.files[i];
    if (x.name != y.name || x.area != y.area || x.address != y.address || x.size != y.size ||
        x.sha256 != y.sha256 || x.unread != y.unread)
      return false;
  }
  for (std::size_t i = 0; i < a.after.size(); ++i) {
    const auto& x = a.after[i];
    const auto& y = b.after[i];
    if (x.area != y.area || x.first != y.first || x.end != y.end || x.sha256 != y.sha256) {
      return false;
    }
  }
  return a.model == b.model && a.drive == b.drive && a.sequence == b.sequence &&
         a.label == b.label && a.job == b.job && a.ended == b.ended && a.outcome == b.outcome &&
         a.results == b.results && a.created_utc == b.created_utc;
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = Parse(text);
  FUZZ_CHECK(Load(text).has_value() == parsed.has_value(),
             "the file and its text are judged differently");
  if (!parsed) return 0;
  ExpectTrustworthy(*parsed);
  // Format 1 is written back as format 2: the fields both carry must survive.
  if (parsed->format == kManifestFormat) {
    const auto again = Parse(ManifestToJson(*parsed));
    FUZZ_CHECK(again.has_value(), "a manifest written back is refused");
    FUZZ_CHECK(Same(*parsed, *again), "a manifest written back reads differently");
  }
  return 0;
}
