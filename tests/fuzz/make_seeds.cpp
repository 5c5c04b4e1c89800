// Writes the seed corpora of the harnesses: fuzz_make_seeds DIR writes
// DIR/<harness>/<seed>. The seeds come from the project's own makers: the
// package builder behind `velmora-pkg build`, the virtual device (its
// identify answer and generated memory), ZIP archives written with minizip
// as `velmora-pkg publish` writes them, and files as the program writes them.
// Large files (packages, dumps) keep only the bytes their parsers look at:
// the header, the start and end of each component, signatures and version
// places; the rest of a seed is zeros, which the sparse input format holds
// for nothing.
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "device/model_catalogue.h"
#include "device/recording_format.h"
#include "device/scsi_device.h"
#include "menu/menu_block.h"
#include "menu/settings_file.h"
#include "packaging/content_generator.h"
#include "packaging/package_builder.h"
#include "sim/virtual_device.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path g_out;

void Save(const std::string& harness, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_out / harness);
  std::ofstream out(g_out / harness / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Save(const std::string& harness, const std::string& name, std::string_view text) {
  Save(harness, name, Bytes(text.begin(), text.end()));
}

// The bytes of [from, from + length) of a file that are not zero, as patches.
void Keep(SparseImage& image, const Bytes& file, std::uint64_t from, std::uint64_t length) {
  if (from >= file.size()) return;
  length = std::min<std::uint64_t>(length, file.size() - from);
  for (Patch& p : NonZeroRuns(std::span(file).subspan(from, length), from)) {
    image.patches.push_back(std::move(p));
  }
}

// ---- Packages.

struct BuiltPackage {
  int model;
  std::string name;
  Bytes bytes;
};

packaging::ComponentVersions Versions(int model) {
  packaging::ComponentVersions v;
  // Models 3 and 4 place the database by the firmware: one of each layout.
  if (model == 3) v.fw = {0, 2, 0, 0};
  if (model == 4) v.fw = {0, 2, 4, 5};
  return v;
}

BuiltPackage Build(int model) {
  packaging::ContentOptions small;
  small.voice_length = 0x800;
  small.db_length = 0x800;
  const packaging::Package package = packaging::BuildPackage(model, Versions(model), 7, small);
  return {model, package.name, package.bytes};
}

// What the parsers of a package look at.
SparseImage PackageImage(const BuiltPackage& p) {
  SparseImage image;
  image.size = p.bytes.size();
  Keep(image, p.bytes, 0, 16);
  const auto anchors = PackageAnchors(p.model, [&] {
    std::array<std::uint8_t, 16> header{};
    std::copy_n(p.bytes.begin(), std::min<std::size_t>(16, p.bytes.size()), header.begin());
    return header;
  }());
  // Around every place the layout names: firmware starts and signatures,
  // component starts and ends, the signature block's version.
  for (std::uint64_t at : anchors) {
    Keep(image, p.bytes, at >= 32 ? at - 32 : 0, 64);
  }
  return image;
}

std::array<std::uint8_t, 16> HeaderOf(const Bytes& bytes) {
  std::array<std::uint8_t, 16> header{};
  std::copy_n(bytes.begin(), std::min<std::size_t>(16, bytes.size()), header.begin());
  return header;
}

std::array<char, 4> FwField(const std::string& name, int model) {
  std::array<char, 4> field{'0', '0', '0', '0'};
  const std::size_t at = ModelFor(model).prefix.size() + 1;  // after "F"
  for (std::size_t i = 0; i < 4 && at + i < name.size(); ++i) field[i] = name[at + i];
  return field;
}

void PackageSeeds(const std::vector<BuiltPackage>& packages) {
  for (const BuiltPackage& p : packages) {
    PackageCheckInput check;
    check.model = p.model;
    check.fw_field = FwField(p.name, p.model);
    check.header = HeaderOf(p.bytes);
    check.file = PackageImage(p);
    FuzzOutput out;
    check.Encode(out);
    Save("package_check", "model" + std::to_string(p.model), out.bytes());

    PackageInspectInput inspect;
    inspect.name = p.name;
    inspect.header = check.header;
    inspect.file = check.file;
    FuzzOutput named;
    inspect.Encode(named);
    Save("package_inspect", p.name, named.bytes());
  }
  // A package checked for another member of its family, one cut short, one
  // whose name's firmware field is no number, one read as another model.
  const BuiltPackage& family = packages[5];  // model 8
  PackageCheckInput other;
  other.model = 9;
  other.fw_field = FwField(family.name, 8);
  other.header = HeaderOf(family.bytes);
  other.file = PackageImage(family);
  FuzzOutput out;
  other.Encode(out);
  Save("package_check", "model8-package-for-model9", out.bytes());
  PackageCheckInput cut = other;
  cut.model = 8;
  cut.file.size = 0x500000;
  FuzzOutput cut_out;
  cut.Encode(cut_out);
  Save("package_check", "model8-truncated", cut_out.bytes());
  const BuiltPackage& layouts = packages[3];  // model 4
  PackageCheckInput field;
  field.model = 4;
  field.fw_field = {'0', '2', 'x', '5'};
  field.header = HeaderOf(layouts.bytes);
  field.file = PackageImage(layouts);
  FuzzOutput field_out;
  field.Encode(field_out);
  Save("package_check", "model4-letter-in-firmware-field", field_out.bytes());
  PackageInspectInput as_other;
  as_other.model = 17;
  as_other.name = family.name;
  as_other.header = other.header;
  as_other.file = other.file;
  FuzzOutput as_out;
  as_other.Encode(as_out);
  Save("package_inspect", "model8-read-as-model17", as_out.bytes());
}

// ---- Archives.

struct ZipItem {
  std::string name;
  std::string content;
  bool link = false;    // a Unix symbolic link to the content
  bool stored = false;  // not compressed
};

Bytes Zip(const std::vector<ZipItem>& items) {
  const fs::path scratch = g_out / "scratch.zip";
  zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    uLong made_by = 20;
    if (item.link) {
      info.external_fa = 0120777ul << 16;
      made_by = (3ul << 8) | 20;
    }
    zipOpenNewFileInZip4(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                         item.stored ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                         DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0);
    zipWriteInFileInZip(zip, item.content.data(), static_cast<unsigned>(item.content.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  std::ifstream in(scratch, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  fs::remove(scratch);
  return bytes;
}

void ArchiveSeeds() {
  const std::string package = "BrisalS_F0300_V0006_D220115_S0004.bin";
  const std::string content(200, 'p');
  struct Seed {
    const char* name;
    StagingBefore before;
    std::vector<ZipItem> items;
  };
  const Seed seeds[] = {
      {"published", StagingBefore::kNothing, {{package, content}}},
      {"published-beside-user-folder", StagingBefore::kUserFolder, {{package, content}}},
      {"published-after-left-over", StagingBefore::kLeftOver, {{package, content}}},
      {"published-through-link", StagingBefore::kLinkOutside, {{package, content}}},
      {"published-beside-user-file", StagingBefore::kFile, {{package, content}}},
      {"folders-and-others",
       StagingBefore::kNothing,
       {{"pkg/", ""},
        {"pkg/" + package, content},
        {"Thumbs.db", "thumbs"},
        {"readme.txt", "read me", false, true},
        {"B.BIN", ""}}},
      {"names-that-climb",
       StagingBefore::kNothing,
       {{"../../escape.bin", content},
        {"C:\\windows\\x.bin", content},
        {"/etc/abs.bin", content},
        {"a/../../b.bin", content},
        {"..\\..\\c.bin", content}}},
      {"link", StagingBefore::kNothing, {{"link.bin", "/etc/passwd", true}, {package, content}}},
  };
  for (const Seed& seed : seeds) {
    StagingArchiveInput input;
    input.before = seed.before;
    input.model = 8;
    const Bytes zip = Zip(seed.items);
    input.archive.assign(zip.begin(), zip.end());
    FuzzOutput out;
    input.Encode(out);
    Save("staging_archive", seed.name, out.bytes());
  }
  // Seed files are named by the entry name, spelt out so that none is hidden
  // or shares a file name with another: "/" as "_", "\\" as "~", ":" as "=".
  for (const char* name :
       {"Brisal_F0300_V0006_D220115.bin", "pkg/a.bin", "pkg\\a.bin", "../../a.bin", "C:\\a.bin",
        "C:../a.bin", "./C:a.bin", "/etc/a.bin", "\\\\server\\share\\a.bin", "x/..\\y/a.bin",
        "./a.bin", "pkg//a.bin", "pkg/", "...bin", "a/.."}) {
    std::string file = "name-";
    for (const char c : std::string_view(name)) {
      file += c == '/' ? '_' : c == '\\' ? '~' : c == ':' ? '=' : c;
    }
    Save("entry_name", file, std::string_view(name));
  }
}

// ---- Server version text.

void ServerVersionSeeds() {
  struct Seed {
    const char* name;
    int model;
    int voice;
    const char* host;
    std::string raw;
  };
  const Seed seeds[] = {
      {"date", 8, 0, nullptr, "21-07-2023"},
      {"date-line-break", 4, 1, nullptr, "21-07-2023\r\n"},
      {"date-zero-byte", 3, 2, nullptr, std::string("21-07-2023\0junk", 15)},
      {"release-name", 17, 3, nullptr, "v1.2_rc-007"},
      {"too-short", 22, 4, nullptr, "1-07-2023"},
      {"host-and-port", 16, 0, "example.org:8443", "21-07-2023"},
      {"ipv6-host", 5, 3, "[::1]:8080", "21-07-2023"},
      {"refused-host", 6, 0, "evil.org/x?", "21-07-2023"},
  };
  for (const Seed& seed : seeds) {
    ServerVersionInput input;
    input.model = seed.model;
    input.voice = seed.voice;
    input.has_host = seed.host != nullptr;
    if (seed.host) input.host = seed.host;
    input.raw = seed.raw;
    FuzzOutput out;
    input.Encode(out);
    Save("server_version", seed.name, out.bytes());
  }
}

// ---- Settings files.

void ProgramSettingsSeeds() {
  Save("program_settings", "example",
       "[server]\n"
       "scheme = http                 ; http or https\n"
       "host = www.velmora.ru         ; may carry :port\n"
       "[pages]                       ; what the logo opens\n"
       "start = http://www.velmora.ru/\n"
       "model1 = http://www.velmora.ru/product/orla/\n"
       "brisal_s = http://www.velmora.ru/product/brisal-s/    ; models 8, 9, 18, 20\n"
       "ruvel_z = http://www.velmora.ru/product/ruvel-z/      ; models 16, 19, 21\n"
       "model17 = http://www.velmora.ru/product/ruvel-pro/\n");
  Save("program_settings", "https-port", "[server]\nscheme=HTTPS\nhost=[::1]:8443\n");
  Save("program_settings", "wrong-scheme-and-host",
       "[server]\r\nscheme = ftp\r\nhost = user@evil.org/path?q # comment\r\n");
  Save("program_settings", "empty-values", "[server]\nscheme =\nhost = ;\n[pages]\nstart=\n");
}

void MenuFileSeeds() {
  // The file as the menu settings button writes it for a generated device.
  TempFolder work;
  const std::string folder = work.str() + "/";
  for (int model : {4, 8, 17}) {
    const auto block = packaging::GenerateMenuBlock(model, 3);
    fs::remove(SettingsFilePath(folder));
    MirrorBlockToFile(block, folder);
    std::ifstream in(SettingsFilePath(folder), std::ios::binary);
    MenuFileInput input;
    input.model = model;
    std::copy_n(block.begin(), input.block.size(), input.block.begin());
    // The next block the button reads differs from the file's.
    for (auto& b : input.block) b = static_cast<std::uint8_t>(b ^ 1);
    input.file_text.assign(std::istreambuf_iterator<char>(in), {});
    FuzzOutput out;
    input.Encode(out);
    Save("menu_settings_file", "written-model" + std::to_string(model), out.bytes());
  }
  MenuFileInput edited;
  edited.model = 9;
  edited.block.fill(0xFF);
  edited.file_text =
      "; edited by hand\n[Menu]\nLanguage = 1 ; English\nx onoff=  -0\nHighway=+99999999999\n"
      "AutoLcd=3Мин\n[Other]\nkeep=this value\n[menu]\nOSL=\t7\n";
  FuzzOutput out;
  edited.Encode(out);
  Save("menu_settings_file", "edited-by-hand", out.bytes());
  MenuFileInput empty;
  empty.model = 2;
  FuzzOutput empty_out;
  empty.Encode(empty_out);
  Save("menu_settings_file", "no-file-content", empty_out.bytes());
}

// ---- Device answers and dumps.

Bytes Trimmed(const std::array<std::uint8_t, kBlockSize>& block) {
  std::size_t end = block.size();
  while (end > 0 && block[end - 1] == 0) --end;
  return Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(end));
}

void IdentifySeeds() {
  struct Seed {
    const char* name;
    int model;
    int model_byte;
    bool signature;
  };
  const Seed seeds[] = {{"model1", 1, -1, true},       {"model4", 4, -1, true},
                        {"model8", 8, -1, true},       {"model17", 17, -1, true},
                        {"model22", 22, -1, true},     {"code-without-model", 8, 10, true},
                        {"old-type", 4, 0x7F, true},   {"negative-code", 4, 0xF0, true},
                        {"no-signature", 8, -1, false}};
  for (const Seed& seed : seeds) {
    sim::VirtualDeviceConfig config;
    config.model = seed.model;
    config.model_byte = seed.model_byte;
    config.signature = seed.signature;
    config.db_version = {'1', '0', '2', '2', '\x01', '1', '\xC3', '5'};
    sim::VirtualDevice device(config);
    std::array<std::uint8_t, kBlockSize> answer{};
    const Cdb cdb = BuildIdentifyCdb();
    device.HandleCommand(cdb, answer, DataDirection::kIn);
    IdentifyInput input;
    input.command_ok = true;
    const Bytes bytes = Trimmed(answer);
    input.answer.assign(bytes.begin(), bytes.end());
    FuzzOutput out;
    input.Encode(out);
    Save("identify_answer", seed.name, out.bytes());
  }
}

void DumpSeeds() {
  for (int model : {2, 3, 4, 5, 8, 17, 20}) {
    packaging::ComponentVersions versions = Versions(model);
    const packaging::DeviceContent content = packaging::GenerateDeviceContent(model, versions, 5);
    InstalledVersionsInput input;
    input.code = model;
    input.fw_version = versions.fw;
    input.db_version = versions.db;
    input.fw_dump.size = content.firmware.size();
    for (std::uint64_t at : FirmwareDumpAnchors(model)) {
      Keep(input.fw_dump, content.firmware, at >= 16 ? at - 16 : 0, 32);
    }
    input.data_dump.size = content.data.size();
    for (std::uint64_t at : DataDumpAnchors(model)) {
      Keep(input.data_dump, content.data, at >= 32 ? at - 32 : 0, 48);
    }
    FuzzOutput out;
    input.Encode(out);
    Save("installed_versions", "model" + std::to_string(model), out.bytes());
    // The same with the version places untrusted: a block the dump could not read.
    input.ranges = {{false, FirmwareSignatureOffset(model) & ~0x3FFull, 0x400},
                    {true, 0, 0x400},
                    {true, ModelFor(model).db_address & ~0x3FFull, 0x400}};
    FuzzOutput untrusted;
    input.Encode(untrusted);
    Save("installed_versions", "model" + std::to_string(model) + "-unread-blocks",
         untrusted.bytes());
  }
}

// A short session with a virtual model 8 (identify, a firmware block read, a
// data block written and one failed command), written by the real writer:
// as the file stands, cut inside a command, and as the harness's own form
// (header fields and the record stream before compression).
void RecordingSeeds() {
  sim::VirtualDeviceConfig config;
  config.model = 8;
  sim::VirtualDevice device(config);
  std::vector<RecordedCommand> commands;
  auto run = [&](const Cdb& cdb, DataDirection direction, std::uint8_t fill) {
    RecordedCommand command;
    command.drive = 1;
    command.cdb = cdb;
    command.direction = direction;
    command.data.assign(kBlockSize, fill);
    command.ok = device.HandleCommand(cdb, command.data, direction);
    command.start_us = 1000 * commands.size();
    command.duration_us = 480;
    commands.push_back(std::move(command));
  };
  run(BuildIdentifyCdb(), DataDirection::kIn, 0);
  run(BuildReadCdb(AREA_FIRMWARE, 0x08000400), DataDirection::kIn, 0);
  run(BuildWriteCdb(AREA_DATA, 0x1000), DataDirection::kOut, 0x5A);
  Cdb unknown{};
  unknown[0] = 0xEE;
  run(unknown, DataDirection::kIn, 0);

  const fs::path path = g_out / "recording.tmp";
  RecordingHeader header;
  header.started_unix_us = 1'765'000'000'000'000ULL;
  header.program = "velmora-cli 1.0";
  {
    RecordingWriter writer;
    if (auto opened = writer.Open(path.string(), header); !opened) {
      std::cerr << opened.error() << "\n";
      std::exit(1);
    }
    bool written = true;
    for (const RecordedCommand& command : commands) written = written && writer.Append(command);
    if (!written || !writer.Finish()) {
      std::cerr << writer.Error() << "\n";
      std::exit(1);
    }
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(path);

  Bytes raw{0};
  raw.insert(raw.end(), file.begin(), file.end());
  Save("recording_reader", "session", raw);
  Save("recording_reader", "session-cut", Bytes(raw.begin(), raw.begin() + raw.size() / 2));

  // The records before compression: the stream after the header.
  const std::size_t header_size = kRecordingMagic.size() + 14 + header.program.size();
  Bytes records(64 * 1024);
  uLongf records_size = records.size();
  if (uncompress(records.data(), &records_size, file.data() + header_size,
                 file.size() - header_size) != Z_OK) {
    std::cerr << "the seed recording does not decompress\n";
    std::exit(1);
  }
  records.resize(records_size);
  FuzzOutput out;
  out.Byte(1);  // the harness compresses; the mark, version and name length are true
  out.U16(0);   // flags
  out.U64(header.started_unix_us);
  out.ShortString(header.program);
  out.Byte(0);  // nothing cut from the compressed stream
  out.Bytes(records);
  Save("recording_reader", "records", out.bytes());
}

}  // namespace
}  // namespace velmora::fuzz

int main(int argc, char** argv) {
  using namespace velmora::fuzz;
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_seeds DIR\n";
    return 2;
  }
  g_out = argv[1];
  std::vector<BuiltPackage> packages;
  for (int model : {1, 2, 3, 4, 5, 8, 9, 16, 17, 20, 22}) packages.push_back(Build(model));
  PackageSeeds(packages);
  ArchiveSeeds();
  ServerVersionSeeds();
  ProgramSettingsSeeds();
  MenuFileSeeds();
  IdentifySeeds();
  DumpSeeds();
  RecordingSeeds();
  return 0;
}
