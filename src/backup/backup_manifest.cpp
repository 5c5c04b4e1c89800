/*
 * Turns a backup's manifest into JSON text and back. Reading goes from the check of the file
 * itself through the size limit and the parser to the checks of the fields, and the first check
 * that fails ends it with a reason, so a caller gets a whole manifest or none. The model has to be
 * settled before any range is looked at, because the bounds of an area depend on it. Descriptive
 * texts are treated mildly: a missing or mistyped one reads as empty. Writing puts out the current
 * format, while reading also takes format 1, whose files get their place from their names.
 */
#include "backup/backup_manifest.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "platform/file_search.h"
#include "platform/utf8_path.h"
#include "platform/utf8_text.h"

namespace velmora {
namespace {

// Written with its keys in the order below. Read into a map: a look-up costs
// the logarithm of the keys even in a hostile manifest of very many, and the
// results come out by key, as every listing has shown them.
using WrittenJson = nlohmann::ordered_json;
using ReadJson = nlohmann::json;

// An empty text stands for "none" in the struct and becomes null in the file; StringField turns
// that null back into an empty text.
WrittenJson TextOrNull(const std::string& text) {
  return text.empty() ? WrittenJson(nullptr) : WrittenJson(text);
}

// ---- Checking what was read.

const ReadJson* Field(const ReadJson& object, const char* key) {
  // The pointer leads into the parsed document and must not outlive it. A key that is present with
  // the value null still gives a pointer, so callers that accept null test for it themselves.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key, a null and a value of another type all come out empty, so a caller that needs the
// text has to check it afterwards, as is done for file names and hashes.
std::string StringField(const ReadJson& object, const char* key) {
  const ReadJson* value = Field(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The result code a text of the manifest names; false for anything else.
bool ReadCode(const ReadJson& value, StableCode* code) {
  if (!value.is_string()) return false;
  const std::optional<StableCode> parsed = ParseStableCode(value.get_ref<const std::string&>());
  if (!parsed.has_value()) return false;
  *code = parsed.value();
  return true;
}

// A whole number in [0, max], written as one: nothing for a fraction, an
// exponent, a sign, a number too large for 64 bits (all of which the parser
// keeps as a double or a signed number), or anything that is no number.
std::optional<std::uint64_t> WholeNumber(const ReadJson* value, std::uint64_t max) {
  // A missing key arrives as a null pointer and fails here too, so the result of Field can be
  // passed in unchecked.
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  const auto n = value->get<std::uint64_t>();
  if (n > max) return std::nullopt;
  return n;
}

// 64 digits are the 32 bytes of a SHA-256. Capital letters are refused, so a hash has one spelling
// and can be compared as text.
bool IsLowerHex64(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The way back from AreaName, but stricter: an unknown name gives nothing instead of falling back
// to the settings area.
std::optional<std::uint8_t> AreaFromName(const std::string& name) {
  if (name == "firmware") return AREA_FIRMWARE;
  if (name == "data") return AREA_DATA;
  if (name == "settings") return AREA_SETTINGS;
  return std::nullopt;
}

// Where an area's bytes lie in device addresses for the model: [first, end).
std::pair<std::uint64_t, std::uint64_t> AreaBounds(int model, std::uint8_t area) {
  // Sums are made in 64 bits so that base plus size cannot wrap round. The settings area is a
  // single block.
  const ModelInfo& info = ModelFor(model);
  switch (area) {
    case AREA_FIRMWARE: return {FIRMWARE_BASE, std::uint64_t{FIRMWARE_BASE} + info.fw_area_size};
    case AREA_DATA: return {0, info.data_area_size};
    default: return {kMenuAddressA, std::uint64_t{kMenuAddressA} + kBlockSize};
  }
}

bool InsideArea(int model, std::uint8_t area, std::uint64_t first, std::uint64_t end) {
  const auto [low, high] = AreaBounds(model, area);
  // Whole blocks: the memory is read and written 1 KiB at a time.
  const std::uint64_t whole_high = low + (high - low + kBlockSize - 1) / kBlockSize * kBlockSize;
  // The end is exclusive, so an empty or reversed range fails the first test. With an area of 1500
  // bytes from 0, whole_high is (1500 + 1023) / 1024 * 1024 = 2048: a range ending at 2048 passes,
  // one ending at 2049 does not. An area of size 0 lets no range through.
  return first < end && first >= low && end <= whole_high;
}

// The NUL test is needed because a JSON string can carry one, and a name used as a C string would
// end there.
bool PlainFileName(const std::string& name) {
  // A plain file name of the folder, nothing that leads out of it. Windows
  // takes a backslash and a drive colon as separators too.
  return !name.empty() && name.size() <= 64 && name.find_first_of("/\\:") == std::string::npos &&
         name != "." && name != ".." && name.find('\0') == std::string::npos;
}

// Format 1 names its files only: where each lies follows from the name.
bool PlaceOfFormat1File(int model, BackupFileEntry& entry) {
  if (entry.name == "firmware.bin") {
    entry.area = AREA_FIRMWARE;
    entry.address = FIRMWARE_BASE;
  } else if (entry.name == "data.bin") {
    entry.area = AREA_DATA;
    entry.address = 0;
  } else if (entry.name == "menu.bin") {
    // The place of the settings block is looked up by model, so the area is taken from the look-up
    // along with the address.
    const MenuBlockPlace menu = MenuBlockAt(model);
    entry.area = menu.area;
    entry.address = menu.address;
  } else {
    return false;
  }
  return true;
}

// The keys a result may have. ManifestFromJson refuses the whole manifest over any other key,
// while ManifestToJson writes keys unchecked, so a new component key must be added here before a
// job records it.
constexpr const char* kResultKeys[] = {"firmware", "voice", "database", "signature", "data", "menu"};

}  // namespace

std::string AreaName(std::uint8_t area) {
  switch (area) {
    case AREA_FIRMWARE: return "firmware";
    case AREA_DATA: return "data";
    default: return "settings";
  }
}

bool BackupManifest::Complete() const {
  // Also true for a manifest that lists no files.
  return std::all_of(files.begin(), files.end(), [](const auto& f) { return f.unread.empty(); });
}

const BackupFileEntry* BackupManifest::File(std::string_view name) const {
  // The pointer returned leads into the files vector, and adding an entry may invalidate it.
  for (const auto& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

bool BackupManifest::AfterStateKnown() const {
  // The test for an empty list is needed because all_of is true over no ranges, which would make a
  // job that wrote nothing look like one whose result is known.
  return format >= 2 && ended && !after.empty() &&
         std::all_of(after.begin(), after.end(), [](const WrittenRange& r) { return r.Known(); });
}

std::string ManifestToJson(const BackupManifest& m) {
  WrittenJson versions = WrittenJson::object();
  versions["firmware"] = TextOrNull(m.firmware_version);
  versions["voice"] = TextOrNull(m.voice_version);
  versions["database"] = TextOrNull(m.database_version);
  versions["signature"] = TextOrNull(m.signature_version);
  WrittenJson results = WrittenJson::object();
  // A key that occurs twice in the results keeps its last code, since the assignment replaces the
  // earlier one.
  for (const auto& [key, code] : m.results) results[key] = std::string(StableCodeName(code));
  WrittenJson after = WrittenJson::array();
  for (const WrittenRange& r : m.after) {
    WrittenJson range = WrittenJson::object();
    range["area"] = AreaName(r.area);
    range["first"] = r.first;
    range["end"] = r.end;
    range["sha256"] = TextOrNull(r.sha256);
    after.push_back(std::move(range));
  }
  WrittenJson files = WrittenJson::array();
  for (const auto& f : m.files) {
    WrittenJson untrusted = WrittenJson::array();
    for (const auto& [first, end] : f.unread) untrusted.push_back(WrittenJson::array({first, end}));
    WrittenJson file = WrittenJson::object();
    file["name"] = f.name;
    file["area"] = AreaName(f.area);
    file["address"] = f.address;
    file["size"] = f.size;
    file["sha256"] = f.sha256;
    file["untrusted"] = std::move(untrusted);
    files.push_back(std::move(file));
  }
  WrittenJson manifest = WrittenJson::object();
  // The constant is written, not m.format: a manifest read as format 1 would go out as the current
  // format.
  manifest["format"] = kManifestFormat;
  manifest["model"] = m.model;
  manifest["model_name"] = m.model_name;
  manifest["drive"] = m.drive;
  manifest["created"] = m.created;
  manifest["created_utc"] = m.created_utc;
  manifest["sequence"] = m.sequence;
  manifest["versions"] = std::move(versions);
  manifest["program_version"] = m.program_version;
  manifest["job"] = m.job;
  manifest["label"] = TextOrNull(m.label);
  manifest["state"] = m.ended ? "ended" : "running";
  manifest["outcome"] =
      m.outcome ? WrittenJson(std::string(StableCodeName(*m.outcome))) : WrittenJson(nullptr);
  manifest["results"] = std::move(results);
  manifest["after"] = std::move(after);
  // Worked out from the unread ranges. ManifestFromJson does not read this key back, and
  // Complete() derives the answer again from the ranges.
  manifest["complete"] = m.Complete();
  manifest["files"] = std::move(files);
  // Texts that are not UTF-8 are written with U+FFFD in their place: the
  // library refuses them otherwise.
  return manifest.dump(2, ' ', false, WrittenJson::error_handler_t::replace) + "\n";
}

Result<BackupManifest> ManifestFromJson(std::string_view text) {
  const auto fail = [](const char* why) { return Fail(why); };
  if (text.size() > kMaxManifestSize) return fail("the manifest is too large");
  // The parser takes UTF-8 only; bytes that are none (a label an older
  // program took as it came) read as U+FFFD.
  const ReadJson document = ReadJson::parse(ValidUtf8(text), nullptr, false);
  // The parser runs with exceptions switched off, so broken JSON comes back as a discarded value
  // and has to be caught here.
  if (document.is_discarded() || !document.is_object()) {
    return fail("the manifest is not a JSON object");
  }
  const ReadJson& o = document;
  BackupManifest m;
  // Checked before the other fields, so that a newer manifest is refused for its format and not
  // for a field that changed. With the current format 2, a 3 is reported as newer, while 1001
  // exceeds the limit and counts as no format number.
  const auto format = WholeNumber(Field(o, "format"), 1000);
  if (!format || *format < 1) return fail("the manifest has no format number");
  if (*format > kManifestFormat) return fail("the manifest is of a newer format");
  m.format = static_cast<int>(*format);
  const auto model = WholeNumber(Field(o, "model"), kMaxModelCode);
  const auto drive = WholeNumber(Field(o, "drive"), 25);
  if (!model || !drive) return fail("the manifest names no model or drive");
  m.model = static_cast<int>(*model);
  // A firmware area of size 0 marks a model as unknown. This must come before the ranges below,
  // which are measured against the model's areas.
  if (ModelFor(m.model).fw_area_size == 0) return fail("the manifest names no known model");
  m.drive = static_cast<int>(*drive);
  m.model_name = StringField(o, "model_name");
  m.created = StringField(o, "created");
  m.program_version = StringField(o, "program_version");
  m.job = StringField(o, "job");
  // The versions are optional: without the object all four stay empty and the manifest is still
  // accepted.
  if (const ReadJson* v = Field(o, "versions"); v && v->is_object()) {
    m.firmware_version = StringField(*v, "firmware");
    m.voice_version = StringField(*v, "voice");
    m.database_version = StringField(*v, "database");
    m.signature_version = StringField(*v, "signature");
  }

  // Format 1 skips this block and keeps the defaults: sequence 0, not ended, no outcome and no
  // after-state.
  if (m.format >= 2) {
    m.created_utc = StringField(o, "created_utc");
    // The cap of 2 to the power of 52 leaves room to add one for the next backup without overflow.
    const auto sequence = WholeNumber(Field(o, "sequence"), 1ull << 52);
    if (!sequence) return fail("the manifest has no sequence number");
    m.sequence = *sequence;
    m.label = StringField(o, "label");
    const std::string state = StringField(o, "state");
    if (state != "running" && state != "ended") return fail("the manifest's state is unknown");
    m.ended = state == "ended";
    // A missing outcome and a null one both mean that there is none; any other value must be a
    // known code.
    if (const ReadJson* v = Field(o, "outcome"); v && !v->is_null()) {
      StableCode code = StableCode::kSame;
      if (!ReadCode(*v, &code)) return fail("the manifest's outcome is not a result code");
      m.outcome = code;
    }
    if (const ReadJson* v = Field(o, "results")) {
      if (!v->is_object()) return fail("the manifest's results are not an object");
      for (const auto& [key, value] : v->items()) {
        StableCode code = StableCode::kSame;
        if (std::find(std::begin(kResultKeys), std::end(kResultKeys), key) ==
                std::end(kResultKeys) ||
            !ReadCode(value, &code)) {
          return fail("a result of the manifest is not a component with a result code");
        }
        m.results.emplace_back(key, code);
      }
    }
    if (const ReadJson* v = Field(o, "after")) {
      if (!v->is_array()) return fail("the manifest's after-state is not a list");
      for (const auto& r : *v) {
        if (!r.is_object()) return fail("a range of the after-state is not an object");
        WrittenRange range;
        const auto area = AreaFromName(StringField(r, "area"));
        const auto first = WholeNumber(Field(r, "first"), 0xFFFFFFFF);
        const auto end = WholeNumber(Field(r, "end"), 0xFFFFFFFF);
        // Both numbers have passed a 32-bit limit by now, so the casts below lose nothing.
        if (!area || !first || !end || !InsideArea(m.model, *area, *first, *end)) {
          return fail("a range of the after-state lies outside the device's memory");
        }
        range.area = *area;
        range.first = static_cast<std::uint32_t>(*first);
        range.end = static_cast<std::uint32_t>(*end);
        // A null or missing hash leaves sha256 empty, for a range whose content is not known. A
        // value of another type is refused, not taken for unknown.
        const ReadJson* hash = Field(r, "sha256");
        if (hash && hash->is_string()) {
          const auto& text = hash->get_ref<const std::string&>();
          if (!IsLowerHex64(text)) return fail("a hash of the after-state is malformed");
          range.sha256 = text;
        } else if (hash && !hash->is_null()) {
          return fail("a hash of the after-state is malformed");
        }
        m.after.push_back(std::move(range));
      }
    }
  }

  const ReadJson* files = Field(o, "files");
  // The list has to be there, but it may be empty.
  if (!files || !files->is_array()) return fail("the manifest lists no files");
  for (const auto& f : *files) {
    if (!f.is_object()) return fail("a file entry of the manifest is not an object");
    BackupFileEntry entry;
    entry.name = StringField(f, "name");
    entry.sha256 = StringField(f, "sha256");
    // At most 16 MiB, that is 16777216 bytes; a size of 0 is refused below.
    const auto size = WholeNumber(Field(f, "size"), 16u << 20);
    if (!PlainFileName(entry.name) || !IsLowerHex64(entry.sha256) || !size || *size == 0) {
      return fail("a file entry of the manifest lacks its name, size or hash");
    }
    // The entry is not yet in m.files, so this finds only earlier ones. It has to stay before the
    // push_back at the end of the loop.
    if (m.File(entry.name)) return fail("the manifest names a file twice");
    entry.size = *size;
    if (m.format >= 2) {
      const auto area = AreaFromName(StringField(f, "area"));
      const auto address = WholeNumber(Field(f, "address"), 0xFFFFFFFF);
      if (!area || !address) return fail("a file entry of the manifest lacks its place");
      entry.area = *area;
      entry.address = static_cast<std::uint32_t>(*address);
    } else if (!PlaceOfFormat1File(m.model, entry)) {
      return fail("a file entry of the manifest is of no known kind");
    }
    // This holds for both formats. The size is a 64-bit number, so the sum is too, and a file near
    // the top of the 32-bit addresses cannot wrap round to a small end.
    if (!InsideArea(m.model, entry.area, entry.address, entry.address + entry.size)) {
      return fail("a file of the manifest lies outside the device's memory");
    }
    // Without this key the file counts as read in full.
    if (const ReadJson* u = Field(f, "untrusted")) {
      if (!u->is_array()) return fail("untrusted ranges that are not a list");
      for (const auto& range : *u) {
        // The elements are indexed only once the value is known to be an array of two. In a file
        // of 1024 bytes [0, 1024] passes, while [1024, 1024] is empty and [512, 1025] runs past
        // the end, so both are refused.
        const bool pair = range.is_array() && range.size() == 2;
        const auto first = pair ? WholeNumber(&range[0], entry.size) : std::nullopt;
        const auto end = pair ? WholeNumber(&range[1], entry.size) : std::nullopt;
        if (!first || !end || *first >= *end) {
          return fail("an untrusted range that is not [first, end] inside its file");
        }
        entry.unread.push_back({*first, *end});
      }
    }
    m.files.push_back(std::move(entry));
  }
  return m;
}

Result<BackupManifest> ReadManifestFile(const std::string& path) {
  const auto fail = [](const char* why) { return Fail(why); };
  // A link, a FIFO or a device at the name is no manifest of ours: reading it
  // could block for ever or never end.
  const auto kind = EntryAt(path);
  if (!kind) return fail("no manifest.json");
  if (*kind != EntryKind::kFile) return fail("manifest.json is not a regular file");
  std::error_code ec;
  const auto size = std::filesystem::file_size(Utf8Path(path), ec);
  if (ec) return fail("manifest.json cannot be read");
  // Tested before the buffer is allocated, so a huge file costs no memory.
  if (size > kMaxManifestSize) return fail("manifest.json is too large");
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return fail("manifest.json cannot be read");
  std::string text(size, '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // The file may have become shorter since its size was taken. Cutting the text to what was read
  // keeps the buffer's leftover zero bytes away from the parser.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ManifestFromJson(text);
}

}  // namespace velmora
