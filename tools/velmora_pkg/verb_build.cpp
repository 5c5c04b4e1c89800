// velmora-pkg build: one valid package for a model, components from files or generated.
#include <filesystem>
#include <iostream>
#include <memory>

#include "device/model_catalogue.h"
#include "pkg.h"
#include "platform/utf8_path.h"
#include "packaging/package_builder.h"
#include "packaging/package_inspector.h"

namespace velmora::pkg {
namespace {

// Filled by CLI11 during parsing and read by RunBuild afterwards. An empty string means the option
// was left out, which is how RunBuild decides whether to load a file or look for a version inside
// it.
struct BuildOptions {
  int model = 0;
  std::string fw_file, voice_file, db_file, sig_file;
  std::string fw_version, voice_version, db_version, sig_version;
  std::string out = ".";
  std::uint64_t seed = 1;
  std::uint32_t voice_length = 0, db_length = 0;
};

// Reports on stderr and returns the exit code, so a caller can end with one return statement.
// Stdout carries nothing but the path of the finished package.
int Fail(const std::string& why) {
  std::cerr << "velmora-pkg build: " << why << "\n";
  return kExitProblem;
}

// Loads a component file when one is given.
bool LoadComponent(const std::string& path, std::optional<std::vector<std::uint8_t>>* out,
                   std::string* error) {
  // No path counts as success and leaves *out without a value. An existing but empty file differs:
  // it gives *out a value that is an empty vector.
  if (path.empty()) return true;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  *out = std::move(bytes);
  return true;
}

// Loads the files first, because finding a version may need their bytes, then settles the four
// versions, builds the package in memory and writes it. No folder or file is created until
// BuildPackage has succeeded.
int RunBuild(const BuildOptions& o) {
  const auto& info = ModelFor(o.model);
  // A model code can pass the 1..23 range check and still have no package name pattern, so it is
  // refused here before any file is read.
  if (info.pattern.empty()) return Fail("model " + std::to_string(o.model) + " has no packages");
  packaging::PackageRequest request;
  request.model = o.model;
  request.seed = o.seed;
  request.options.voice_length = o.voice_length;
  request.options.db_length = o.db_length;
  std::string error;
  // The chain stops at the first file that cannot be read, so error holds the reason for that one.
  if (!LoadComponent(o.fw_file, &request.fw, &error) ||
      !LoadComponent(o.voice_file, &request.voice, &error) ||
      !LoadComponent(o.db_file, &request.db, &error) ||
      !LoadComponent(o.sig_file, &request.sig, &error)) {
    return Fail(error);
  }
  // A reference into the request, so what is stored below reaches BuildPackage. A component with
  // neither a version option nor a file keeps the version the request started with.
  auto& v = request.versions;
  // A version given on the command line wins; otherwise a supplied file names its own.
  if (!o.fw_version.empty()) {
    if (!packaging::ParseVersionDigits(o.fw_version, &v.fw))
      return Fail("--fw-version takes four digits");
  } else if (request.fw) {
    // Runs only when the option is absent and a file was loaded. With --fw alone, a file in which
    // no version is found ends the run instead of going on with a default; the other three
    // components follow the same pattern.
    auto found = packaging::FirmwareVersionIn(o.model, *request.fw);
    if (!found) return Fail("no version found in " + o.fw_file + "; give --fw-version");
    v.fw = found->digits;
  }
  if (!o.voice_version.empty()) {
    if (!packaging::ParseVersionDigits(o.voice_version, &v.voice)) {
      return Fail("--voice-version takes four digits");
    }
  } else if (request.voice) {
    auto found = packaging::VoiceVersionIn(o.model, *request.voice);
    if (!found) return Fail("no version found in " + o.voice_file + "; give --voice-version");
    v.voice = found->digits;
  }
  // The database version has its own parser because it takes six or eight characters, not the four
  // digits of the other components.
  if (!o.db_version.empty()) {
    if (!packaging::ParseDbVersion(o.db_version, &v.db)) {
      return Fail("--db-version takes six (or eight) characters");
    }
  } else if (request.db) {
    auto found = packaging::DbVersionIn(*request.db);
    if (!found) return Fail("no version found in " + o.db_file + "; give --db-version");
    v.db = *found;
  }
  if (!o.sig_version.empty()) {
    if (!packaging::ParseVersionDigits(o.sig_version, &v.sig))
      return Fail("--sig-version takes four digits");
  } else if (request.sig) {
    auto found = packaging::SigVersionIn(*request.sig);
    if (!found) return Fail("no version found in " + o.sig_file + "; give --sig-version");
    v.sig = *found;
  }
  const auto built = packaging::BuildPackage(request);
  if (!built) return Fail(built.error());
  const packaging::Package& package = *built;
  std::error_code ec;
  // The error_code overload reports failure without throwing. The code is not examined because a
  // folder that could not be made shows up as a failed write just below.
  std::filesystem::create_directories(Utf8Path(o.out), ec);
  const auto path = Utf8Text(Utf8Path(o.out) / package.name);
  if (!WriteWholeFile(path, package.bytes, &error)) return Fail(error);
  std::cout << path << "\n";
  return kExitOk;
}

}  // namespace

// Only registers the options and hands back the runner. The fields still hold their defaults here,
// so the runner must be called after the command line has been parsed.
Runner AddBuild(CLI::App& app) {
  // CLI11 keeps references to these fields and fills them after this function has returned. The
  // runner's copy of the pointer keeps them alive until then, so a local object would not do.
  auto o = std::make_shared<BuildOptions>();
  auto* cmd = app.add_subcommand("build", "Write one valid package for a model");
  // Values outside the range, like missing files below, are rejected while parsing and end with
  // kExitUsage; what RunBuild itself refuses ends with kExitProblem.
  cmd->add_option("--model", o->model, "Model code 1..23")->required()->check(CLI::Range(1, 23));
  cmd->add_option("--fw", o->fw_file, "Firmware image from device offset 0x3000")
      ->check(ExistingFile());
  cmd->add_option("--fw-version", o->fw_version,
                  "Firmware version VVVV (read from --fw when left out)")
      ->type_name("VVVV");
  cmd->add_option("--voice", o->voice_file, "Voice pack file")->check(ExistingFile());
  cmd->add_option("--voice-version", o->voice_version, "Voice version VVVV")->type_name("VVVV");
  cmd->add_option("--db", o->db_file, "Database file")->check(ExistingFile());
  cmd->add_option("--db-version", o->db_version, "Database version DDDDDD")->type_name("DDDDDD");
  cmd->add_option("--sig", o->sig_file, "Signature block file (0x2000 bytes)")
      ->check(ExistingFile());
  cmd->add_option("--sig-version", o->sig_version, "Signature block version VVVV")
      ->type_name("VVVV");
  cmd->add_option("--out", o->out, "Folder to write the package into (default: .)")
      ->type_name("DIR");
  cmd->add_option("--seed", o->seed, "Seed of generated content (default 1)");
  cmd->add_option("--voice-length", o->voice_length, "Length of a generated voice pack");
  cmd->add_option("--db-length", o->db_length, "Length of a generated database");
  return [o] { return RunBuild(*o); };
}

}  // namespace velmora::pkg
