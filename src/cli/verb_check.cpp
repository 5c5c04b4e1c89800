// velmora-cli check PACKAGE.bin: would "Открыть" accept this file for the
// connected device, and which versions does its name carry.
#include <iostream>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/json_output.h"
#include "packages/local_package.h"
#include "packages/package_versions.h"
#include "res/texts.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

struct CheckOptions {
  std::string package;
};

// Prints nothing for an empty value, so a version the name does not carry leaves no bare label.
void PrintField(std::string_view label, const std::string& value) {
  if (!value.empty()) std::cout << label << Tr(value) << "\n";
}

// Needs a connected device because its model decides which file names are accepted. A refused file
// ends in kExitFailure, with or without JSON.
int RunCheck(const GlobalOptions& options, const CheckOptions& check) {
  const auto session = ConnectDevice(options, false);
  if (!session) return session.FailureCode();
  const int model = session->identity.nModel;
  const PackageCheck result = CheckPackageFile(model, check.package);
  if (!result.accepted) {
    if (options.json) {
      Json json = Json::object();
      json["accepted"] = false;
      json["model"] = model;
      // Passed on as it is, so for a model that takes no package files this is an empty text,
      // where the plain output prints a sentence instead.
      json["pattern"] = FullPackagePattern(model);
      json["status"] = DisplayText(txt::kPackageNotFound);
      std::cout << JsonLine(json) << "\n";
    } else {
      // The verdict goes to standard output and the hint about the expected name to standard
      // error, so a script reading the output gets only the verdict.
      std::cout << Tr(txt::kPackageNotFound) << "\n";
      const std::string pattern = FullPackagePattern(model);
      if (!pattern.empty())
        std::cerr << "Expected a file named " << pattern << "\n";
      else
        std::cerr << "This model takes no package files.\n";
    }
    return kExitFailure;
  }
  // Works from the accepted name and the model alone; the file itself is not handed over.
  const PackageVersions versions = ReadPackageVersions(model, result.name);
  if (options.json) {
    Json json = Json::object();
    json["accepted"] = true;
    json["model"] = model;
    json["name"] = result.name;
    json["path"] = result.path;
    // JSON keeps all four version keys even when a value is empty, unlike the text output below.
    json["firmware"] = DisplayText(versions.firmware);
    json["voice"] = DisplayText(versions.voice);
    json["database"] = DisplayText(versions.database);
    json["signature"] = DisplayText(versions.signature);
    std::cout << JsonLine(json) << "\n";
  } else {
    std::cout << "Package:   " << result.name << "\n"
              << "Path:      " << result.path << "\n";
    PrintField("Firmware:  ", versions.firmware);
    PrintField("Voice:     ", versions.voice);
    PrintField("Database:  ", versions.database);
    PrintField("Signature: ", versions.signature);
  }
  return kExitOk;
}

const VerbRegistration registration(20, [](CLI::App& app, GlobalOptions& options) {
  // Shared, because the parser writes the path into it after this function has returned and the
  // verb reads it later still. The returned function's copy keeps it alive.
  auto check = std::make_shared<CheckOptions>();
  auto* sub = app.add_subcommand(
      "check",
      "Tell whether a package file is accepted for the connected device, and show the "
      "versions its name carries");
  sub->add_option("PACKAGE", check->package, "The package file (.bin)")->required();
  return [&options, check] { return RunCheck(options, *check); };
});

}  // namespace
}  // namespace velmora::cli
