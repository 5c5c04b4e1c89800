#include "versions/device_backup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <variant>

#include "device/device_identity.h"
#include "device/device_session.h"
#include "device/job_events.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "platform/file_search.h"
#include "platform/new_file.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"
#include "versions/flash_dump.h"
#include "versions/read_installed_versions.h"
#include "versions/sha256.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// ---- The manifest's JSON: written here, read back by the small reader below.

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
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

std::string QuoteOrNull(const std::string& text) { return text.empty() ? "null" : Quote(text); }

struct JsonValue;
using JsonObjectMap = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;
struct JsonValue {
  std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObjectMap> v;
  const std::string* String() const { return std::get_if<std::string>(&v); }
  const double* Number() const { return std::get_if<double>(&v); }
  const JsonArray* Array() const { return std::get_if<JsonArray>(&v); }
  const JsonObjectMap* Object() const { return std::get_if<JsonObjectMap>(&v); }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    auto value = Value(0);
    Blank();
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Blank() {
    while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) && text_[pos_]) ++pos_;
  }
  bool Take(char c) {
    Blank();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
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
      if (Take('}')) return JsonValue{std::move(object)};
      do {
        auto key = String();
        if (!key || !Take(':')) return std::nullopt;
        auto value = Value(depth + 1);
        if (!value) return std::nullopt;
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
    double number = 0;
    const auto r = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), number);
    if (r.ec != std::errc() || r.ptr == text_.data() + pos_) return std::nullopt;
    pos_ = static_cast<std::size_t>(r.ptr - text_.data());
    return JsonValue{number};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string StringField(const JsonObjectMap& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->second.String()) return {};
  return *it->second.String();
}

std::optional<std::uint64_t> NumberField(const JsonObjectMap& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->second.Number()) return std::nullopt;
  const double n = *it->second.Number();
  if (n < 0 || n > 9.0e15 || n != static_cast<double>(static_cast<std::uint64_t>(n))) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(n);
}

// ---- Names: "<model>-YYYYMMDD-HHMMSS-mmm-d<drive>".

constexpr std::size_t kStampLength = 19;  // YYYYMMDD-HHMMSS-mmm

struct ParsedName {
  std::string model;
  std::string stamp;
  int drive = 0;
};

std::optional<ParsedName> ParseBackupName(std::string_view name) {
  const auto d = name.rfind("-d");
  if (d == std::string_view::npos || d < kStampLength + 2) return std::nullopt;
  ParsedName parsed;
  const auto drive = name.substr(d + 2);
  const auto r = std::from_chars(drive.data(), drive.data() + drive.size(), parsed.drive);
  if (drive.empty() || r.ptr != drive.data() + drive.size()) return std::nullopt;
  const std::size_t stamp_at = d - kStampLength;
  if (name[stamp_at - 1] != '-') return std::nullopt;
  parsed.stamp = std::string(name.substr(stamp_at, kStampLength));
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const bool dash = i == 8 || i == 15;
    if (dash ? parsed.stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(parsed.stamp[i])))
      return std::nullopt;
  }
  parsed.model = std::string(name.substr(0, stamp_at - 1));
  if (parsed.model.empty()) return std::nullopt;
  return parsed;
}

struct Moment {
  std::string stamp;    // for the name
  std::string created;  // for the manifest
};

Moment Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);  // the C runtime's own, with its arguments the other way round
#else
  localtime_r(&seconds, &local);
#endif
  char stamp[96];
  char created[96];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
  std::snprintf(created, sizeof created, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, ms);
  return {stamp, created};
}

std::string ErrnoText() { return std::strerror(errno); }

bool MakePrivateFolder(const std::string& path, std::string* problem) {
  std::string why;
  if (CreateOwnFolder(path, &why)) return true;
  if (EntryAt(path) == EntryKind::kFolder) return true;
  *problem = "cannot create the folder " + path + ": " + why;
  return false;
}

// ---- Writing the files.

// Copies a dump into the backup, hashing it on the way; the file is put in
// place only once every byte is on disk.
bool CopyInto(const std::string& from, std::uint64_t expected, const std::string& to,
              BackupFileEntry& entry, std::string* problem) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    *problem = "cannot read the dump " + from;
    return false;
  }
  NewFile out(to, 64 * 1024);
  if (!out.ok()) {
    *problem = "cannot write " + to + ": " + ErrnoText();
    return false;
  }
  Sha256 hash;
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::uint64_t copied = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    hash.Update({chunk.data(), got});
    if (!out.Write(std::span<const std::uint8_t>(chunk.data(), got))) {
      *problem = "cannot write " + to + ": " + ErrnoText();
      return false;
    }
    copied += got;
  }
  if (copied != expected) {
    *problem = "the dump " + from + " does not hold the whole memory";
    return false;
  }
  if (!out.Commit()) {
    *problem = "cannot write " + to + ": " + ErrnoText();
    return false;
  }
  entry.sha256 = HexDigest(hash.Final());
  entry.size = copied;
  return true;
}

bool WriteBytes(const std::string& to, std::span<const std::uint8_t> bytes, std::string* problem) {
  NewFile out(to);
  if (!out.ok() || !out.Write(bytes) || !out.Commit()) {
    *problem = "cannot write " + to + ": " + ErrnoText();
    return false;
  }
  return true;
}

std::uint64_t WholeBlocks(std::uint32_t size) {
  return (std::uint64_t{size} + kBlockSize - 1) / kBlockSize * kBlockSize;
}

// A dump that is missing, of another size (rewritten by an earlier job's
// comparison) or untrusted as a whole (an erase went over it) no longer
// shows the device.
bool DumpShowsDevice(const DeviceSession& session, const std::string& path,
                     std::uint64_t expected) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec) || fs::file_size(path, ec) != expected || ec)
    return false;
  const auto unread = session.Integrity().UntrustedRanges(path);
  return !(unread.size() == 1 && unread[0].first == 0 && unread[0].second >= expected);
}

// The settings block, read from the device: the one part the dumps lack.
BackupFileEntry ReadMenuInto(DeviceSession& session, std::array<std::uint8_t, kBlockSize>& block) {
  const ModelInfo& model = ModelFor(session.identity.nModel);
  const bool in_data = model.menu_location == MenuLocation::kB;
  BackupFileEntry entry;
  entry.name = kBackupMenuName;
  block.fill(0xFF);
  CScsiDevice device = session.MakeDevice();
  bool ok = false;
  if (device.Open() != 0) {
    for (int attempt = 0; !ok && attempt < 3; ++attempt) {
      ok = device.ReadBlock(block, in_data ? AREA_DATA : AREA_SETTINGS,
                            in_data ? kMenuAddressB : kMenuAddressA) != 0;
    }
  }
  device.Close();
  if (!ok) {
    block.fill(0xFF);
    entry.unread.push_back({0, kBlockSize});
  }
  entry.size = kBlockSize;
  entry.sha256 = Sha256Hex(block);
  return entry;
}

std::string Shown(bool has, const std::string& text) { return has ? text : std::string(); }

}  // namespace

bool BackupManifest::Complete() const {
  return std::all_of(files.begin(), files.end(), [](const auto& f) { return f.unread.empty(); });
}

const BackupFileEntry* BackupManifest::File(std::string_view name) const {
  for (const auto& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

std::string ManifestToJson(const BackupManifest& m) {
  std::ostringstream out;
  out << "{\n  \"format\": 1,\n"
      << "  \"model\": " << m.model << ",\n"
      << "  \"model_name\": " << Quote(m.model_name) << ",\n"
      << "  \"drive\": " << m.drive << ",\n"
      << "  \"created\": " << Quote(m.created) << ",\n"
      << "  \"versions\": {\"firmware\": " << QuoteOrNull(m.firmware_version)
      << ", \"voice\": " << QuoteOrNull(m.voice_version)
      << ", \"database\": " << QuoteOrNull(m.database_version)
      << ", \"signature\": " << QuoteOrNull(m.signature_version) << "},\n"
      << "  \"program_version\": " << Quote(m.program_version) << ",\n"
      << "  \"job\": " << Quote(m.job) << ",\n"
      << "  \"complete\": " << (m.Complete() ? "true" : "false") << ",\n"
      << "  \"files\": [";
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const auto& f = m.files[i];
    out << (i ? "," : "") << "\n    {\"name\": " << Quote(f.name) << ", \"size\": " << f.size
        << ", \"sha256\": " << Quote(f.sha256) << ", \"untrusted\": [";
    for (std::size_t j = 0; j < f.unread.size(); ++j) {
      out << (j ? ", " : "") << "[" << f.unread[j].first << ", " << f.unread[j].second << "]";
    }
    out << "]}";
  }
  out << "\n  ]\n}\n";
  return out.str();
}

std::optional<BackupManifest> ManifestFromJson(std::string_view text, std::string* problem) {
  auto fail = [problem](const char* why) {
    if (problem) *problem = why;
    return std::nullopt;
  };
  const auto document = JsonReader(text).Document();
  if (!document || !document->Object()) return fail("the manifest is not a JSON object");
  const JsonObjectMap& o = *document->Object();
  BackupManifest m;
  const auto model = NumberField(o, "model");
  const auto drive = NumberField(o, "drive");
  if (!model || !drive) return fail("the manifest names no model or drive");
  m.model = static_cast<int>(*model);
  m.drive = static_cast<int>(*drive);
  m.model_name = StringField(o, "model_name");
  m.created = StringField(o, "created");
  m.program_version = StringField(o, "program_version");
  m.job = StringField(o, "job");
  if (const auto it = o.find("versions"); it != o.end() && it->second.Object()) {
    const auto& v = *it->second.Object();
    m.firmware_version = StringField(v, "firmware");
    m.voice_version = StringField(v, "voice");
    m.database_version = StringField(v, "database");
    m.signature_version = StringField(v, "signature");
  }
  const auto files = o.find("files");
  if (files == o.end() || !files->second.Array()) return fail("the manifest lists no files");
  for (const auto& item : *files->second.Array()) {
    if (!item.Object()) return fail("a file entry of the manifest is not an object");
    const auto& f = *item.Object();
    BackupFileEntry entry;
    entry.name = StringField(f, "name");
    entry.sha256 = StringField(f, "sha256");
    const auto size = NumberField(f, "size");
    if (entry.name.empty() || entry.sha256.size() != 64 || !size) {
      return fail("a file entry of the manifest lacks its name, size or hash");
    }
    entry.size = *size;
    if (const auto u = f.find("untrusted"); u != f.end()) {
      if (!u->second.Array()) return fail("untrusted ranges that are not a list");
      for (const auto& range : *u->second.Array()) {
        const auto* pair = range.Array();
        if (!pair || pair->size() != 2 || !(*pair)[0].Number() || !(*pair)[1].Number()) {
          return fail("an untrusted range that is not [first, end]");
        }
        entry.unread.push_back({static_cast<std::uint64_t>(*(*pair)[0].Number()),
                                static_cast<std::uint64_t>(*(*pair)[1].Number())});
      }
    }
    m.files.push_back(std::move(entry));
  }
  return m;
}

std::string BackupsFolder(const std::string& work_folder) {
  return work_folder + kBackupsFolderName + kPathSeparator;
}

BackupMade MakeBackup(DeviceSession& session, std::string_view job, const BackupPolicy& policy) {
  BackupMade made;
  if (policy.keep <= 0) return made;
  const DeviceIdentity& id = session.identity;
  const int code = id.nModel;
  const ModelInfo& model = ModelFor(code);
  const std::uint64_t fw_size = WholeBlocks(model.fw_area_size);
  const std::uint64_t data_size = model.data_area_size ? WholeBlocks(model.data_area_size) : 0;

  // The comparison of a full update rewrites the dumps with the package's
  // components: such a dump no longer shows the device and is taken again.
  // Identification again also gives the manifest the versions of a session
  // that never had them read (the command line's menu write and erase).
  if (!DumpShowsDevice(session, session.fw_dump_path, fw_size) ||
      (data_size && !DumpShowsDevice(session, session.data_dump_path, data_size))) {
    ReadInstalledVersions(session, NoObserver());
  }

  std::string name_model(GetModelName(code, id.bOldHardware != 0));
  if (name_model.empty()) name_model = "model" + std::to_string(code);
  const std::string root = BackupsFolder(session.WorkFolder());
  if (!MakePrivateFolder(root, &made.problem)) return made;
  Moment moment;
  std::string folder;
  // Two jobs in the same millisecond on the same drive cannot happen; a
  // clock set back can, so a taken name moves on by a millisecond.
  for (int attempt = 0; attempt < 50; ++attempt) {
    moment = Now();
    made.name = name_model + "-" + moment.stamp + "-d" + std::to_string(session.Drive());
    folder = root + made.name;
    std::string why;
    if (CreateOwnFolder(folder, &why)) break;
    if (!EntryAt(folder)) {  // not taken, and yet not made
      made.problem = "cannot create the folder " + folder + ": " + why;
      return made;
    }
    folder.clear();
  }
  if (folder.empty()) {
    made.problem = "cannot find a free backup name in " + root;
    return made;
  }
  folder += kPathSeparator;

  BackupManifest manifest;
  manifest.model = code;
  manifest.model_name = name_model;
  manifest.drive = session.Drive();
  manifest.created = moment.created;
  manifest.firmware_version = FormatVersion(id.abFwVersion);
  manifest.voice_version = Shown(HasVoiceStep(code), FormatVersion(id.abVoiceVersion));
  manifest.database_version = Shown(HasDatabaseStep(code), FormatDbVersion(id.acDbVersion));
  manifest.signature_version = Shown(code == 8, FormatVersion(id.abSigVersion));
  manifest.program_version = policy.program_version;
  manifest.job = std::string(job);

  auto fail = [&](BackupMade& m) {
    std::error_code ec;
    fs::remove_all(folder, ec);  // half a backup is worse than none: it would look usable
    m.made = false;
    return m;
  };
  BackupFileEntry firmware;
  firmware.name = kBackupFirmwareName;
  if (!CopyInto(session.fw_dump_path, fw_size, folder + kBackupFirmwareName, firmware,
                &made.problem)) {
    return fail(made);
  }
  firmware.unread = session.Integrity().UntrustedRanges(session.fw_dump_path);
  manifest.files.push_back(firmware);
  if (data_size) {
    BackupFileEntry data;
    data.name = kBackupDataName;
    if (!CopyInto(session.data_dump_path, data_size, folder + kBackupDataName, data,
                  &made.problem)) {
      return fail(made);
    }
    data.unread = session.Integrity().UntrustedRanges(session.data_dump_path);
    manifest.files.push_back(data);
  }
  std::array<std::uint8_t, kBlockSize> menu{};
  manifest.files.push_back(ReadMenuInto(session, menu));
  if (!WriteBytes(folder + kBackupMenuName, menu, &made.problem)) return fail(made);
  const std::string json = ManifestToJson(manifest);
  // The manifest goes last: a folder without one is no backup.
  if (!WriteBytes(folder + kBackupManifestName,
                  {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()},
                  &made.problem)) {
    return fail(made);
  }
  made.made = true;
  made.folder = folder;
  made.complete = manifest.Complete();
  PruneBackups(session.WorkFolder(), name_model, policy.keep);
  return made;
}

bool BackUpBeforeWriting(DeviceSession& session, std::string_view job, const BackupPolicy& policy,
                         JobObserver& observer, BackupMade* made) {
  *made = MakeBackup(session, job, policy);
  if (policy.keep <= 0) return true;
  if (!made->made) return false;
  return made->complete || observer.OnBackupIncomplete(made->name);
}

BackupEntry ReadBackup(const std::string& folder_in) {
  BackupEntry entry;
  entry.folder = folder_in;
  if (!entry.folder.empty() && !EndsWithSeparator(entry.folder)) entry.folder += kPathSeparator;
  entry.name = fs::path(entry.folder).parent_path().filename().string();
  std::ifstream in(entry.folder + kBackupManifestName, std::ios::binary);
  if (!in) {
    entry.problem = "no manifest.json in " + entry.folder;
    return entry;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > (1 << 20)) {
    entry.problem = "manifest.json is too large";
    return entry;
  }
  entry.manifest = ManifestFromJson(text, &entry.problem);
  return entry;
}

std::vector<BackupEntry> ListBackups(const std::string& work_folder) {
  std::vector<std::pair<std::string, BackupEntry>> found;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(BackupsFolder(work_folder), ec)) {
    if (!item.is_directory(ec)) continue;
    const std::string name = item.path().filename().string();
    const auto parsed = ParseBackupName(name);
    if (!parsed) continue;
    found.emplace_back(parsed->stamp + name, ReadBackup(item.path().string()));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<BackupEntry> entries;
  for (auto& [key, entry] : found) entries.push_back(std::move(entry));
  return entries;
}

std::vector<std::string> MismatchedBackupFiles(const std::string& folder,
                                               const BackupManifest& manifest) {
  std::vector<std::string> bad;
  const std::string base =
      folder.empty() || EndsWithSeparator(folder) ? folder : folder + kPathSeparator;
  for (const auto& file : manifest.files) {
    // A name is a plain file name of the folder, nothing that leads out of it.
    // Windows takes a backslash as a separator too.
    if (file.name.find_first_of("/\\") != std::string::npos || file.name == "." ||
        file.name == "..") {
      bad.push_back(file.name);
      continue;
    }
    std::error_code ec;
    const auto size = fs::file_size(base + file.name, ec);
    const auto hash = ec || size != file.size ? std::nullopt : Sha256OfFile(base + file.name);
    if (!hash || *hash != file.sha256) bad.push_back(file.name);
  }
  return bad;
}

void PruneBackups(const std::string& work_folder, std::string_view model_name, int keep) {
  if (keep <= 0) return;
  std::vector<std::pair<std::string, fs::path>> of_model;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(BackupsFolder(work_folder), ec)) {
    if (!item.is_directory(ec)) continue;
    const auto parsed = ParseBackupName(item.path().filename().string());
    if (parsed && parsed->model == model_name) of_model.emplace_back(parsed->stamp, item.path());
  }
  if (of_model.size() <= static_cast<std::size_t>(keep)) return;
  std::sort(of_model.begin(), of_model.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (std::size_t i = static_cast<std::size_t>(keep); i < of_model.size(); ++i) {
    fs::remove_all(of_model[i].second, ec);
  }
}

}  // namespace velmora
