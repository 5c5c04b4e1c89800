// velmora-cli read: the service READ command. Copies the device's whole data
// memory into "ReadFlashData.bin" in the work folder and, with --out, to a
// file of the user's choice.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/json_output.h"
#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "platform/utf8_path.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "versions/flash_dump.h"

namespace velmora::cli {
namespace {

// What the command line asks for. An empty out means that the dump stays only in the work folder.
struct ReadOptions {
  bool wait = false;
  std::string out;
};

// Dumps the data area, copies the file if asked, then reports any gaps. An incomplete dump is kept
// and copied too, but the exit code is then a failure, so a script must check it before using the
// file.
int RunRead(const GlobalOptions& options, const ReadOptions& read) {
  const auto session = ConnectDevice(options, read.wait);
  if (!session) return session.FailureCode();
  std::string path;
  {
    ConsoleStatus status;
    ConsoleJobObserver observer(status, {false, txt::kReadingMemory});
    path = DumpDataArea(*session, kReadFlashName, observer).path;
    status.FinishLine();
  }
  std::error_code error;
  // This doubles as the test that the dump exists. With the error_code overload a missing file is
  // reported through error instead of an exception.
  const auto size = std::filesystem::file_size(Utf8Path(path), error);
  if (error) {
    std::cerr << "velmora-cli: the dump " << path << " could not be written\n";
    return kExitFailure;
  }
  if (!read.out.empty()) {
    // An existing target is replaced. As above, errors arrive through error and do not throw.
    std::filesystem::copy_file(Utf8Path(path), Utf8Path(read.out),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      std::cerr << "velmora-cli: cannot write " << read.out << ": " << error.message() << "\n";
      return kExitFailure;
    }
  }
  // Names the file the user asked for. Both strings outlive the reference, so nothing is copied.
  const std::string& kept = read.out.empty() ? path : read.out;
  // Blocks the device would not give are 0xFF in the file: say so rather
  // than pass them off as the device's content.
  const auto missing = session->Integrity().UntrustedRanges(path);
  if (options.json) {
    Json json = Json::object();
    json["file"] = kept;
    json["bytes"] = size;
    json["complete"] = missing.empty();
    // Gaps count as a lost connection even though a file was produced, in line with "complete" and
    // the exit code.
    json["failure"] = missing.empty()
                          ? Json(nullptr)
                          : FailureJson(StableCode::kConnectionLost, txt::kConnectionError);
    std::cout << JsonLine(json) << "\n";
  } else {
    std::cout << "Data memory of model " << static_cast<int>(session->identity.nModel) << ": "
              << size << " bytes in " << kept << "\n";
    // One line for each gap, so the user can see which part of the file is filler.
    for (const auto& [first, second] : missing) {
      std::cout << "Not read: bytes " << first << ".." << second
                << " (the device did not answer; the file holds 0xFF there)\n";
    }
  }
  return missing.empty() ? kExitOk : kExitFailure;
}

// The returned action shares ownership of the options, because CLI11 writes to them after this
// function has ended.
const VerbRegistration registration(70, [](CLI::App& app, GlobalOptions& options) {
  auto read = std::make_shared<ReadOptions>();
  auto* sub = app.add_subcommand(
      "read", "Copy the device's whole data memory into ReadFlashData.bin (the READ button)");
  sub->add_option("--out", read->out, "Also copy the dump to this file")->type_name("FILE");
  sub->add_flag("--wait", read->wait, "Wait until a device answers");
  return [&options, read] { return RunRead(options, *read); };
});

}  // namespace
}  // namespace velmora::cli
