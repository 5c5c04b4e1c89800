// The manifest of a backup ("manifest.json"): what device it was taken from,
// for which job, what each of its files holds, and how the job ended.
//
// Format 2 (written since backups record how their job ended):
//   format, model, model_name, drive
//   created       local time "YYYY-MM-DD HH:MM:SS.mmm", for people
//   created_utc   "YYYY-MM-DDTHH:MM:SS.mmmZ"
//   sequence      1 + the highest sequence of the work folder's backups when
//                 it was taken; backups are ordered by sequence, then UTC time,
//                 so that a clock set back never makes an older one "newest"
//   versions      the installed versions as the window shows them (null: none)
//   program_version, job ("update", "menu", "erase", "restore"), label (null: none)
//   state         "running" while the job runs, "ended" once it has ended
//   outcome       the job's stable code (result_codes.h), null while running
//   results       each component's stable code: {"firmware": "updated", ...}
//   after         the ranges the job wrote, each with the SHA-256 of what it
//                 left there (null: not known, the write failed part-way):
//                 [{"area": "firmware"|"data"|"settings", "first": A, "end": B,
//                   "sha256": "..."}]
//   complete      every byte of every file was read from the device
//   files         [{"name", "area", "address", "size", "sha256", "untrusted":
//                   [[first, end], ...]}]: the file holds the device's bytes
//                 [address, address + size) of the area; the untrusted ranges
//                 (file offsets) could not be read and hold 0xFF
// Format 1 manifests lack everything from created_utc to after, and the
// files' area and address (firmware.bin, data.bin and menu.bin hold the
// firmware area, the data memory and the settings block); they still list
// and restore by name, and are never chosen for a restore by themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/dump_integrity.h"
#include "device/result_codes.h"
#include "device/written_range.h"
#include "platform/result.h"

namespace velmora {

inline constexpr int kManifestFormat = 2;
inline constexpr std::uint64_t kMaxManifestSize = 1 << 20;

struct BackupFileEntry {
  std::string name;  // firmware.bin, data.bin, menu.bin
  std::uint8_t area = 0;
  std::uint32_t address = 0;  // device address of the file's first byte
  std::string sha256;
  std::uint64_t size = 0;
  std::vector<ByteRange> unread;  // file offsets the device did not give
};

struct BackupManifest {
  int format = kManifestFormat;
  int model = 0;
  std::string model_name;
  int drive = 0;
  std::string created;      // local time, "YYYY-MM-DD HH:MM:SS.mmm"
  std::string created_utc;  // "YYYY-MM-DDTHH:MM:SS.mmmZ"; empty in format 1
  std::uint64_t sequence = 0;
  // The installed versions as the window shows them; empty for components
  // the model does not have.
  std::string firmware_version;
  std::string voice_version;
  std::string database_version;
  std::string signature_version;
  std::string program_version;
  std::string job;  // the job the backup was taken for: update, menu, erase, restore
  std::string label;
  bool ended = false;  // format 1: never set
  std::optional<StableCode> outcome;
  std::vector<std::pair<std::string, StableCode>> results;  // component key, code
  std::vector<WrittenRange> after;
  std::vector<BackupFileEntry> files;

  bool Complete() const;
  const BackupFileEntry* File(std::string_view name) const;
  // The job ended having written, and what it left in every range it wrote
  // is known: only such a backup can be recognised by the device's bytes.
  bool AfterStateKnown() const;
};

std::string AreaName(std::uint8_t area);

// Written by nlohmann json, two blanks to a level. Texts that are not UTF-8
// are written with U+FFFD in their place.
std::string ManifestToJson(const BackupManifest& manifest);
// The reason, when the text is not a manifest this program can trust: every number is checked to be written as a whole number (no
// fraction, exponent or sign) in its range, every range to lie inside its
// file, every name to be a plain name of the folder. Bytes that are not
// UTF-8 read as U+FFFD.
[[nodiscard]] Result<BackupManifest> ManifestFromJson(std::string_view text);

// Reads and parses "<folder>manifest.json": only a regular file (never a
// link, a FIFO or a device), and only one of at most kMaxManifestSize bytes,
// checked before anything is read.
[[nodiscard]] Result<BackupManifest> ReadManifestFile(const std::string& path);

}  // namespace velmora
