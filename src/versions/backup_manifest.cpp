/*
 * Turns a backup's manifest into JSON text and back, and checks on the way in that the text
 * describes files and ranges which can belong to the named model. ManifestToJson writes one fixed
 * layout. ReadManifestFile vets the file, then hands its text to ManifestFromJson, which parses it
 * whole with JsonReader before it looks at a field. The format and the model are settled first,
 * because the later checks of places and ranges depend on them. The first problem ends the
 * reading, so a caller gets a complete manifest or none.
 */
#include "versions/backup_manifest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "platform/file_search.h"
#include "platform/utf8_path.h"

namespace velmora {
namespace {

// ---- Writing.

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that those from 0x80 up, the parts of UTF-8 characters, are
  // not negative and do not fall under the test for control characters. They go out unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// StringField reads null back as an empty string, so an empty text survives the round trip.
std::string QuoteOrNull(const std::string& text) { return text.empty() ? "null" : Quote(text); }

// ---- Reading: a small reader of the JSON this program writes.

struct JsonValue;
using JsonObjectMap = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;
// Each accessor gives a null pointer when the value is of another type, so callers test the type
// and fetch the value in one step. The pointers lead into this value and last only as long as it
// does.
struct JsonValue {
  std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObjectMap> v;
  const std::string* String() const { return std::get_if<std::string>(&v); }
  const double* Number() const { return std::get_if<double>(&v); }
  const bool* Bool() const { return std::get_if<bool>(&v); }
  const JsonArray* Array() const { return std::get_if<JsonArray>(&v); }
  const JsonObjectMap* Object() const { return std::get_if<JsonObjectMap>(&v); }
  bool Null() const { return std::holds_alternative<std::nullptr_t>(v); }
};

// Reads by recursive descent with one position that only moves forward. A failed read does not
// restore the position, so an empty result from String or Value has to end the whole reading, as
// it does in each caller here.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    auto value = Value(0);
    Blank();
    // Anything but blanks after the first value makes the text invalid, so two objects in a row
    // are refused.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // The test for a zero byte is needed because strchr also finds the terminator of its list;
  // without it a zero byte would count as a blank.
  void Blank() {
    while (pos_ < text_.size() && text_[pos_] != '\0' && std::strchr(" \t\r\n", text_[pos_])) ++pos_;
  }
  bool Take(char c) {
    Blank();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Skips no blanks and does not look at what follows the word. In "nullx" the x stays unread, and
  // the caller then fails on it where it expects a comma, a closing bracket or the end.
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // The writer escapes control characters only: one byte each.
          if (pos_ + 4 > text_.size()) return std::nullopt;
          unsigned code = 0;
          const auto r = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
          // All four characters must be hex digits: "00g1" stops the conversion after two and is
          // refused. Codes above 0x7F would need more than one byte in UTF-8, so they are refused
          // rather than cut.
          if (r.ptr != text_.data() + pos_ + 4 || code > 0x7F) return std::nullopt;
          out += static_cast<char>(code);
          pos_ += 4;
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<JsonValue> Value(int depth) {
    // Bounds the recursion, so deeply nested text cannot use up the stack. The outermost value has
    // depth 0, and a value at depth 17 is refused.
    if (depth > 16) return std::nullopt;
    Blank();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      return JsonValue{std::move(*s)};
    }
    if (c == '{') {
      ++pos_;
      JsonObjectMap object;
      // The empty object is handled apart because the loop below demands a key on each round. That
      // also refuses a comma before the closing brace.
      if (Take('}')) return JsonValue{std::move(object)};
      do {
        auto key = String();
        if (!key || !Take(':')) return std::nullopt;
        auto value = Value(depth + 1);
        if (!value) return std::nullopt;
        // A repeated key replaces the earlier value: {"a":1,"a":2} leaves 2.
        object[*key] = std::move(*value);
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
      return JsonValue{std::move(object)};
    }
    if (c == '[') {
      ++pos_;
      JsonArray array;
      if (Take(']')) return JsonValue{std::move(array)};
      do {
        auto value = Value(depth + 1);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return JsonValue{std::move(array)};
    }
    if (Word("null")) return JsonValue{nullptr};
    if (Word("true")) return JsonValue{true};
    if (Word("false")) return JsonValue{false};
    // Numbers are held as doubles, which from_chars reads without regard to the locale. It also
    // takes "inf" and "nan"; WholeNumber turns those away.
    double number = 0;
    const auto r = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), number);
    if (r.ec != std::errc() || r.ptr == text_.data() + pos_) return std::nullopt;
    pos_ = static_cast<std::size_t>(r.ptr - text_.data());
    return JsonValue{number};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- Checking what was read.

const JsonValue* Field(const JsonObjectMap& object, const char* key) {
  // A null pointer means the key is missing. A key whose value is JSON null gives a real pointer,
  // and some checks below tell the two apart.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

std::string StringField(const JsonObjectMap& object, const char* key) {
  // A missing key and a value of another type both come back empty, so a field that is required
  // has to be checked by the caller afterwards.
  const JsonValue* value = Field(object, key);
  return value && value->String() ? *value->String() : std::string();
}

// A whole number in [0, max]; nothing for anything else (a fraction, a
// negative number, one too large to hold, not a number at all).
std::optional<std::uint64_t> WholeNumber(const JsonValue* value, std::uint64_t max) {
  if (!value || !value->Number()) return std::nullopt;
  const double n = *value->Number();
  // The finite test comes first because comparisons with NaN are false and would let it through.
  // 2.5 fails against its floor of 2, and the upper limit keeps the cast below within range.
  if (!std::isfinite(n) || n < 0 || n > static_cast<double>(max) || n != std::floor(n)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(n);
}

bool IsLowerHex64(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<std::uint8_t> AreaFromName(const std::string& name) {
  if (name == "firmware") return AREA_FIRMWARE;
  if (name == "data") return AREA_DATA;
  if (name == "settings") return AREA_SETTINGS;
  return std::nullopt;
}

// Where an area's bytes lie in device addresses for the model: [first, end).
std::pair<std::uint64_t, std::uint64_t> AreaBounds(int model, std::uint8_t area) {
  const ModelInfo& info = ModelFor(model);
  switch (area) {
    // The base is widened to 64 bits before the size is added, so the end cannot wrap around at 32
    // bits.
    case AREA_FIRMWARE: return {FIRMWARE_BASE, std::uint64_t{FIRMWARE_BASE} + info.fw_area_size};
    case AREA_DATA: return {0, info.data_area_size};
    default: return {kMenuAddressA, std::uint64_t{kMenuAddressA} + kBlockSize};
  }
}

bool InsideArea(int model, std::uint8_t area, std::uint64_t first, std::uint64_t end) {
  const auto [low, high] = AreaBounds(model, area);
  // Whole blocks: the memory is read and written 1 KiB at a time.
  const std::uint64_t whole_high = low + (high - low + kBlockSize - 1) / kBlockSize * kBlockSize;
  // With blocks of 1024, an area of 1500 bytes is rounded up to 2048, so a file of two whole
  // blocks fits. An area of size 0 admits nothing, since an empty range is refused too. The range
  // itself need not start or end on a block.
  return first < end && first >= low && end <= whole_high;
}

bool PlainFileName(const std::string& name) {
  // A plain file name of the folder, nothing that leads out of it. Windows
  // takes a backslash and a drive colon as separators too.
  return !name.empty() && name.size() <= 64 && name.find_first_of("/\\:") == std::string::npos &&
         name != "." && name != ".." && name.find('\0') == std::string::npos;
}

// Format 1 names its files only: where each lies follows from the name.
bool PlaceOfFormat1File(int model, BackupFileEntry& entry) {
  // Sets only the area and the address; the size and the hash come from the entry itself. Only the
  // menu block's place depends on the model.
  if (entry.name == "firmware.bin") {
    entry.area = AREA_FIRMWARE;
    entry.address = FIRMWARE_BASE;
  } else if (entry.name == "data.bin") {
    entry.area = AREA_DATA;
    entry.address = 0;
  } else if (entry.name == "menu.bin") {
    const MenuBlockPlace menu = MenuBlockAt(model);
    entry.area = menu.area;
    entry.address = menu.address;
  } else {
    return false;
  }
  return true;
}

// The reader refuses the whole manifest over a result under any other key, so a new component has
// to be added here before its result is written.
constexpr const char* kResultKeys[] = {"firmware", "voice", "database", "signature", "data", "menu"};

}  // namespace

// These words are the file format: AreaFromName must know each of them, or manifests written here
// cannot be read back.
std::string AreaName(std::uint8_t area) {
  switch (area) {
    case AREA_FIRMWARE: return "firmware";
    case AREA_DATA: return "data";
    default: return "settings";
  }
}

// Worked out from the files each time. The "complete" key in the JSON is written for others and is
// not read back. An empty list of files counts as complete.
bool BackupManifest::Complete() const {
  return std::all_of(files.begin(), files.end(), [](const auto& f) { return f.unread.empty(); });
}

const BackupFileEntry* BackupManifest::File(std::string_view name) const {
  for (const auto& file : files) {
    // The pointer leads into the files vector, so adding a file may invalidate it.
    if (file.name == name) return &file;
  }
  return nullptr;
}

bool BackupManifest::AfterStateKnown() const {
  // An empty list means that nothing was recorded, not that nothing changed, so it does not count
  // as known. One range without a known state spoils the whole answer.
  return format >= 2 && ended && !after.empty() &&
         std::all_of(after.begin(), after.end(), [](const WrittenRange& r) { return r.Known(); });
}

std::string ManifestToJson(const BackupManifest& m) {
  std::ostringstream out;
  // The number written is the current format, not m.format, so a manifest read as format 1 would
  // be written out in the current layout.
  out << "{\n  \"format\": " << kManifestFormat << ",\n"
      << "  \"model\": " << m.model << ",\n"
      << "  \"model_name\": " << Quote(m.model_name) << ",\n"
      << "  \"drive\": " << m.drive << ",\n"
      << "  \"created\": " << Quote(m.created) << ",\n"
      << "  \"created_utc\": " << Quote(m.created_utc) << ",\n"
      << "  \"sequence\": " << m.sequence << ",\n"
      << "  \"versions\": {\"firmware\": " << QuoteOrNull(m.firmware_version)
      << ", \"voice\": " << QuoteOrNull(m.voice_version)
      << ", \"database\": " << QuoteOrNull(m.database_version)
      << ", \"signature\": " << QuoteOrNull(m.signature_version) << "},\n"
      << "  \"program_version\": " << Quote(m.program_version) << ",\n"
      << "  \"job\": " << Quote(m.job) << ",\n"
      << "  \"label\": " << QuoteOrNull(m.label) << ",\n"
      << "  \"state\": " << Quote(m.ended ? "ended" : "running") << ",\n"
      << "  \"outcome\": "
      << (m.outcome ? Quote(StableCodeName(*m.outcome)) : std::string("null")) << ",\n"
      << "  \"results\": {";
  for (std::size_t i = 0; i < m.results.size(); ++i) {
    out << (i ? ", " : "") << Quote(m.results[i].first) << ": "
        << Quote(StableCodeName(m.results[i].second));
  }
  out << "},\n  \"after\": [";
  for (std::size_t i = 0; i < m.after.size(); ++i) {
    const WrittenRange& r = m.after[i];
    out << (i ? "," : "") << "\n    {\"area\": " << Quote(AreaName(r.area))
        << ", \"first\": " << r.first << ", \"end\": " << r.end
        << ", \"sha256\": " << QuoteOrNull(r.sha256) << "}";
  }
  out << (m.after.empty() ? "" : "\n  ") << "],\n"
      << "  \"complete\": " << (m.Complete() ? "true" : "false") << ",\n"
      << "  \"files\": [";
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const auto& f = m.files[i];
    out << (i ? "," : "") << "\n    {\"name\": " << Quote(f.name)
        << ", \"area\": " << Quote(AreaName(f.area)) << ", \"address\": " << f.address
        << ", \"size\": " << f.size << ", \"sha256\": " << Quote(f.sha256) << ", \"untrusted\": [";
    // Pairs of offsets within the file, the end not included: a menu block of 1024 bytes that
    // could not be read gives [[0, 1024]].
    for (std::size_t j = 0; j < f.unread.size(); ++j) {
      out << (j ? ", " : "") << "[" << f.unread[j].first << ", " << f.unread[j].second << "]";
    }
    out << "]}";
  }
  out << "\n  ]\n}\n";
  return out.str();
}

std::optional<BackupManifest> ManifestFromJson(std::string_view text, std::string* problem) {
  // Callers may pass no place for the problem. On success the text they passed is left as it was.
  auto fail = [problem](const char* why) {
    if (problem) *problem = why;
    return std::nullopt;
  };
  // Checked here as well as in ReadManifestFile, because text can also come in directly.
  if (text.size() > kMaxManifestSize) return fail("the manifest is too large");
  const auto document = JsonReader(text).Document();
  if (!document || !document->Object()) return fail("the manifest is not a JSON object");
  const JsonObjectMap& o = *document->Object();
  BackupManifest m;
  const auto format = WholeNumber(Field(o, "format"), 1000);
  if (!format || *format < 1) return fail("the manifest has no format number");
  // A newer format is refused outright, since its fields may mean something this reader does not
  // know.
  if (*format > kManifestFormat) return fail("the manifest is of a newer format");
  m.format = static_cast<int>(*format);
  // The code is held to the catalogue's highest before ModelFor is asked about it.
  const auto model = WholeNumber(Field(o, "model"), kMaxModelCode);
  const auto drive = WholeNumber(Field(o, "drive"), 25);
  if (!model || !drive) return fail("the manifest names no model or drive");
  m.model = static_cast<int>(*model);
  // A firmware area of size 0 marks a code without a known model. The bounds of the areas come
  // from the same entry, so this has to precede the checks of ranges.
  if (ModelFor(m.model).fw_area_size == 0) return fail("the manifest names no known model");
  m.drive = static_cast<int>(*drive);
  m.model_name = StringField(o, "model_name");
  m.created = StringField(o, "created");
  m.program_version = StringField(o, "program_version");
  m.job = StringField(o, "job");
  // The versions are optional: what is missing or null stays empty and does not fail the manifest.
  if (const JsonValue* v = Field(o, "versions"); v && v->Object()) {
    m.firmware_version = StringField(*v->Object(), "firmware");
    m.voice_version = StringField(*v->Object(), "voice");
    m.database_version = StringField(*v->Object(), "database");
    m.signature_version = StringField(*v->Object(), "signature");
  }

  // For format 1 these members keep their defaults, and such keys in its text are ignored.
  if (m.format >= 2) {
    m.created_utc = StringField(o, "created_utc");
    // Doubles hold whole numbers exactly up to 2 to the 53rd, so below this limit two different
    // sequence numbers cannot merge into one.
    const auto sequence = WholeNumber(Field(o, "sequence"), 1ull << 52);
    if (!sequence) return fail("the manifest has no sequence number");
    m.sequence = *sequence;
    m.label = StringField(o, "label");
    const std::string state = StringField(o, "state");
    if (state != "running" && state != "ended") return fail("the manifest's state is unknown");
    m.ended = state == "ended";
    // A missing or null outcome leaves it unset, as the writer does for a job without one. Any
    // other value must be a known code.
    if (const JsonValue* v = Field(o, "outcome"); v && !v->Null()) {
      const auto code = v->String() ? ParseStableCode(*v->String()) : std::nullopt;
      if (!code) return fail("the manifest's outcome is not a result code");
      m.outcome = code;
    }
    if (const JsonValue* v = Field(o, "results")) {
      if (!v->Object()) return fail("the manifest's results are not an object");
      // The object was read into a sorted map, so the results come back in the order of their
      // keys, not as written: "voice" before "data" returns as "data", "voice".
      for (const auto& [key, value] : *v->Object()) {
        const auto code = value.String() ? ParseStableCode(*value.String()) : std::nullopt;
        if (std::find(std::begin(kResultKeys), std::end(kResultKeys), key) ==
                std::end(kResultKeys) ||
            !code) {
          return fail("a result of the manifest is not a component with a result code");
        }
        m.results.emplace_back(key, *code);
      }
    }
    if (const JsonValue* v = Field(o, "after")) {
      if (!v->Array()) return fail("the manifest's after-state is not a list");
      for (const auto& item : *v->Array()) {
        const JsonObjectMap* r = item.Object();
        if (!r) return fail("a range of the after-state is not an object");
        WrittenRange range;
        const auto area = AreaFromName(StringField(*r, "area"));
        // The limit is the largest 32-bit value, so the casts below lose nothing.
        const auto first = WholeNumber(Field(*r, "first"), 0xFFFFFFFF);
        const auto end = WholeNumber(Field(*r, "end"), 0xFFFFFFFF);
        if (!area || !first || !end || !InsideArea(m.model, *area, *first, *end)) {
          return fail("a range of the after-state lies outside the device's memory");
        }
        range.area = *area;
        range.first = static_cast<std::uint32_t>(*first);
        range.end = static_cast<std::uint32_t>(*end);
        // A null or missing hash leaves the range's hash empty, matching what the writer does with
        // an empty one. Any other value must be 64 lowercase hex digits.
        const JsonValue* hash = Field(*r, "sha256");
        if (hash && hash->String()) {
          if (!IsLowerHex64(*hash->String())) return fail("a hash of the after-state is malformed");
          range.sha256 = *hash->String();
        } else if (hash && !hash->Null()) {
          return fail("a hash of the after-state is malformed");
        }
        m.after.push_back(std::move(range));
      }
    }
  }

  // The list is required in both formats, though it may be empty.
  const JsonValue* files = Field(o, "files");
  if (!files || !files->Array()) return fail("the manifest lists no files");
  for (const auto& item : *files->Array()) {
    if (!item.Object()) return fail("a file entry of the manifest is not an object");
    const auto& f = *item.Object();
    BackupFileEntry entry;
    entry.name = StringField(f, "name");
    entry.sha256 = StringField(f, "sha256");
    const auto size = WholeNumber(Field(f, "size"), 16u << 20);
    if (!PlainFileName(entry.name) || !IsLowerHex64(entry.sha256) || !size || *size == 0) {
      return fail("a file entry of the manifest lacks its name, size or hash");
    }
    // File looks through the entries accepted so far, so the second of two equal names is the one
    // refused. Looking a file up by name relies on this.
    if (m.File(entry.name)) return fail("the manifest names a file twice");
    entry.size = *size;
    // From format 2 on the entry states its own place; the name no longer decides it.
    if (m.format >= 2) {
      const auto area = AreaFromName(StringField(f, "area"));
      const auto address = WholeNumber(Field(f, "address"), 0xFFFFFFFF);
      if (!area || !address) return fail("a file entry of the manifest lacks its place");
      entry.area = *area;
      entry.address = static_cast<std::uint32_t>(*address);
    } else if (!PlaceOfFormat1File(m.model, entry)) {
      return fail("a file entry of the manifest is of no known kind");
    }
    if (!InsideArea(m.model, entry.area, entry.address, entry.address + entry.size)) {
      return fail("a file of the manifest lies outside the device's memory");
    }
    if (const JsonValue* u = Field(f, "untrusted")) {
      if (!u->Array()) return fail("untrusted ranges that are not a list");
      for (const auto& range : *u->Array()) {
        const auto* pair = range.Array();
        // Offsets count from the start of the file, not in device addresses. For a file of 1024
        // bytes, [0, 1024] passes, while [512, 512] is empty and [0, 1025] runs past the end.
        const auto first = pair && pair->size() == 2 ? WholeNumber(&(*pair)[0], entry.size)
                                                     : std::nullopt;
        const auto end = pair && pair->size() == 2 ? WholeNumber(&(*pair)[1], entry.size)
                                                   : std::nullopt;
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

std::optional<BackupManifest> ReadManifestFile(const std::string& path, std::string* problem) {
  auto fail = [problem](std::string why) {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  // A link, a FIFO or a device at the name is no manifest of ours: reading it
  // could block for ever or never end.
  const auto kind = EntryAt(path);
  if (!kind) return fail("no manifest.json");
  if (*kind != EntryKind::kFile) return fail("manifest.json is not a regular file");
  std::error_code ec;
  // The size is checked before the buffer is made, so a huge file costs no memory.
  const auto size = std::filesystem::file_size(Utf8Path(path), ec);
  if (ec) return fail("manifest.json cannot be read");
  if (size > kMaxManifestSize) return fail("manifest.json is too large");
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return fail("manifest.json cannot be read");
  std::string text(size, '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // If the file shrank after its size was taken, the text is cut to what was really read, so no
  // zero bytes trail it.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ManifestFromJson(text, problem);
}

}  // namespace velmora
