// velmora-pkg publish: lays out the vendor server's tree for the server download:
//   <out>/wp-content/db/version.txt            the version text, nothing else
//   <out>/wp-content/db/<version>/<prefix><digits><suffix>.zip, one per voice variant
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "device/model_catalogue.h"
#include "pkg.h"
#include "platform/utf8_path.h"
#include "packaging/package_inspector.h"

namespace velmora::pkg {
namespace {

namespace fs = std::filesystem;

// Archive-name suffix by voice variant index.
constexpr std::array<const char*, 5> kVoiceSuffix{"", "_v2", "_m", "_mv2", "_kz"};

int Fail(const std::string& why) {
  std::cerr << "velmora-pkg publish: " << why << "\n";
  return kExitProblem;
}

// DD-MM-YYYY with a plausible day and month.
bool ValidDate(const std::string& text) {
  // Length and dashes come first so that the fixed indexes below exist. Once the other eight
  // characters are known to be digits, std::stoi cannot throw here or in WriteZip, and the text
  // can serve as a folder name.
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int day = std::stoi(text.substr(0, 2));
  const int month = std::stoi(text.substr(3, 2));
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// Closes the archive if WriteZip is left early. On the normal path the handle is released first,
// so this does not run.
struct ZipCloser {
  void operator()(void* zip) const {
    if (zip) zipClose(static_cast<zipFile>(zip), nullptr);
  }
};

// Creates an archive with a single deflated entry. The date must already have passed ValidDate,
// because it is cut at fixed positions and converted without further checks.
bool WriteZip(const fs::path& archive, const std::string& entry_name,
              const std::vector<std::uint8_t>& bytes, const std::string& date, std::string* error) {
  std::unique_ptr<void, ZipCloser> zip(zipOpen64(Utf8Text(archive).c_str(), APPEND_STATUS_CREATE));
  if (!zip) {
    *error = "cannot create " + Utf8Text(archive);
    return false;
  }
  // Zeroed, so the entry's time of day is midnight. Months count from 0 and the year goes in
  // whole: 21-07-2023 gives day 21, month 6, year 2023.
  zip_fileinfo info{};
  info.tmz_date.tm_mday = std::stoi(date.substr(0, 2));
  info.tmz_date.tm_mon = std::stoi(date.substr(3, 2)) - 1;
  info.tmz_date.tm_year = std::stoi(date.substr(6, 4));
  const bool ok =
      zipOpenNewFileInZip64(zip.get(), entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
      zipWriteInFileInZip(zip.get(), bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
      zipCloseFileInZip(zip.get()) == ZIP_OK;
  // Closing writes the archive's central directory, so its result matters as much as the entry's.
  // It happens even after a failed entry, and release() keeps ZipCloser from closing the handle a
  // second time.
  const bool closed = zipClose(static_cast<zipFile>(zip.release()), nullptr) == ZIP_OK;
  if (!ok || !closed) {
    *error = "cannot write " + Utf8Text(archive);
    return false;
  }
  return true;
}

struct Claim {
  std::string path;
  int variant = -1;  // -1: every variant the model offers that no other package claims
};

// "N:PATH" gives a package for one voice variant; a plain path serves them all.
Claim ParseClaim(const std::string& argument) {
  // "2:a.bin" gives path "a.bin" for variant 2. "2:" alone is too short and "C:\a.bin" starts with
  // no digit, so both stay plain paths. The digits 0 to 4 match the indexes of kVoiceSuffix;
  // extend both together.
  if (argument.size() > 2 && argument[1] == ':' && argument[0] >= '0' && argument[0] <= '4') {
    return {argument.substr(2), argument[0] - '0'};
  }
  return {argument, -1};
}

struct Options {
  std::string out;
  std::string date;
  std::vector<std::string> packages;
};

// Works in stages: decide which package goes into which archive, read the packages, write the
// archives, then write version.txt. Conflicting or unreadable input is therefore found before the
// output tree is touched.
int RunPublish(const Options& o) {
  if (!ValidDate(o.date)) return Fail("--date takes DD-MM-YYYY, for example 21-07-2023");
  // The folder and version.txt keep the dashes, while archive names use the digits alone:
  // 21-07-2023 becomes 21072023.
  std::string digits = o.date;
  digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
  // Archive name -> (package path, whether it was claimed for that variant only).
  std::map<std::string, std::pair<std::string, bool>> archives;
  for (const auto& argument : o.packages) {
    const Claim claim = ParseClaim(argument);
    const std::string name = Utf8Text(Utf8Path(claim.path).filename());
    const auto parsed = packaging::ParsePackageName(name);
    if (parsed.model == 0) return Fail(name + " fits no model's package name");
    const auto& info = ModelFor(parsed.model);
    if (!OffersServerDownload(parsed.model) || info.voice_variants == 0) {
      return Fail(name + ": the server offers no packages for model " +
                  std::to_string(parsed.model));
    }
    // voice_variants is a bit mask with bit N set when variant N exists. With mask 5 (variants 0
    // and 2), a claim for variant 1 tests 5 & 2, which is 0, and is refused.
    if (claim.variant >= 0 && !(info.voice_variants & (1u << claim.variant))) {
      return Fail(name + ": model " + std::to_string(parsed.model) + " has no voice variant " +
                  std::to_string(claim.variant));
    }
    // Visits each variant the model offers, narrowed to one when the claim names it. A plain path
    // for a model with mask 5 yields two archives, one without a suffix and one ending in "_m".
    for (int variant = 0; variant < static_cast<int>(kVoiceSuffix.size()); ++variant) {
      if (!(info.voice_variants & (1u << variant))) continue;
      if (claim.variant >= 0 && claim.variant != variant) continue;
      const std::string archive =
          std::string(info.prefix) + digits + kVoiceSuffix[variant] + ".zip";
      auto it = archives.find(archive);
      const bool specific = claim.variant >= 0;
      // Two packages clash only when both name the variant or both are general. A mix of the two
      // is allowed and settled below.
      if (it != archives.end() && it->second.second == specific) {
        return Fail("two packages for " + archive + ": " + it->second.first + " and " + claim.path);
      }
      // A specific claim beats a general one in either order. Given A and then 1:B, B replaces A
      // for variant 1; given 1:B and then A, B stays because A is neither first nor specific.
      if (it == archives.end() || specific) archives[archive] = {claim.path, specific};
    }
  }
  // Read everything before writing anything: bad input leaves no half tree.
  std::string error;
  // Keyed by package path, not archive name, so a package that serves several variants is read and
  // held once.
  std::map<std::string, std::vector<std::uint8_t>> contents;
  for (const auto& [archive, source] : archives) {
    if (contents.count(source.first)) continue;
    if (!ReadWholeFile(source.first, &contents[source.first], &error)) return Fail(error);
  }
  const fs::path root = Utf8Path(o.out) / "wp-content" / "db";
  const fs::path folder = root / o.date;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Checked here so that a folder that cannot be made is reported with the system's reason, before
  // any archive is attempted.
  if (ec) return Fail("cannot create " + Utf8Text(folder) + ": " + ec.message());
  for (const auto& [archive, source] : archives) {
    // The entry inside the archive keeps the package's own file name, since the archive's name
    // carries only prefix, date and variant.
    const std::string entry = Utf8Text(Utf8Path(source.first).filename());
    if (!WriteZip(folder / archive, entry, contents[source.first], o.date, &error)) {
      return Fail(error);
    }
    std::cout << Utf8Text(folder / archive) << "\n";
  }
  // The version file last: a server that shows the new version has its archives.
  if (!WriteWholeFile(Utf8Text(root / "version.txt"),
                      std::vector<std::uint8_t>(o.date.begin(), o.date.end()), &error)) {
    return Fail(error);
  }
  std::cout << Utf8Text(root / "version.txt") << "\n";
  return kExitOk;
}

}  // namespace

// The runner shares ownership of the options, which CLI11 fills after this function has returned.
Runner AddPublish(CLI::App& app) {
  auto o = std::make_shared<Options>();
  auto* cmd = app.add_subcommand("publish", "Lay out packages as the vendor server's tree");
  cmd->add_option("--out", o->out, "Root folder of the tree")->required()->type_name("DIR");
  cmd->add_option("--date", o->date, "Version text, DD-MM-YYYY")->required();
  cmd->add_option("PACKAGE", o->packages,
                  "Package files; N:FILE puts FILE only into voice variant N's archive")
      ->required();
  return [o] { return RunPublish(*o); };
}

}  // namespace velmora::pkg
