// velmora-cli update: the full update of the window's upload button, from a
// package file or from the vendor server, reported component by component.
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "app/main_window.h"
#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_window_port.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "device/drive_scan.h"
#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "engine/update_summary.h"
#include "engine/update_worker.h"
#include "packages/local_package.h"
#include "packages/package_state.h"
#include "packages/package_versions.h"
#include "packages/server_download.h"
#include "packages/server_version.h"
#include "platform/program_settings.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"

namespace velmora::cli {
namespace {

struct UpdateOptions {
  std::string package;
  bool no_verify = false;
  bool server = false;
  int voice = -1;  // -1: the first variant the model offers
  std::string server_host;
};

const char* FieldLabel(int id) {
  switch (id) {
    case IDC_RESULT_FW:
      return "Firmware:  ";
    case IDC_RESULT_VOICE:
      return "Voice:     ";
    case IDC_RESULT_DB:
      return "Database:  ";
    case IDC_RESULT_SIG:
      return "Signature: ";
    default:
      return nullptr;
  }
}

// The console window, plus what the report needs afterwards: the last text
// of status element 0 and the message boxes shown.
class ReportingPort : public WindowPort {
 public:
  explicit ReportingPort(ConsoleWindowPort& console) : console_(console) {}

  void SetText(int id, std::string_view text) override {
    console_.SetText(id, text);
    // Name the component whose progress follows on stderr.
    if (const char* label = FieldLabel(id); label && text.find_first_not_of(' ') != text.npos) {
      console_.FinishLine();
      std::cerr << label << text << "\n";
    }
  }
  std::string GetText(int id) override { return console_.GetText(id); }
  void Enable(int id, bool enabled) override { console_.Enable(id, enabled); }
  bool IsEnabled(int id) override { return console_.IsEnabled(id); }
  void Show(int id, bool visible) override { console_.Show(id, visible); }
  bool IsVisible(int id) override { return console_.IsVisible(id); }
  void SetChecked(int id, bool checked) override { console_.SetChecked(id, checked); }
  bool IsChecked(int id) override { return console_.IsChecked(id); }
  void ListClear(int id) override { console_.ListClear(id); }
  void ListAdd(int id, std::string_view text, int data) override {
    console_.ListAdd(id, text, data);
  }
  void ListSelect(int id, int index) override { console_.ListSelect(id, index); }
  int ListSelectedData(int id) override { return console_.ListSelectedData(id); }
  void StatusSetPos(int element, int position) override {
    console_.StatusSetPos(element, position);
  }
  void StatusSetText(int element, std::string_view text) override {
    if (element == 0) {
      std::lock_guard lock(mutex_);
      status_ = std::string(text);
    }
    console_.StatusSetText(element, text);
  }
  void StatusSetShowText(int element, bool show) override {
    console_.StatusSetShowText(element, show);
  }
  void StatusSetColor(int element, StatusColor which, std::uint32_t colorref) override {
    console_.StatusSetColor(element, which, colorref);
  }
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(text);
    }
    console_.ShowMessage(text, caption, icon);
  }
  bool AskOkCancel(std::string_view text, std::string_view caption) override {
    return console_.AskOkCancel(text, caption);
  }
  std::optional<std::string> ChooseFile() override { return console_.ChooseFile(); }
  bool RunMenuDialog() override { return console_.RunMenuDialog(); }
  void PostToUi(std::function<void()> task) override { console_.PostToUi(std::move(task)); }

  std::string Status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::string Message() {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? std::string() : messages_.back();
  }

 private:
  ConsoleWindowPort& console_;
  std::mutex mutex_;
  std::string status_;
  std::vector<std::string> messages_;
};

struct ComponentRow {
  const char* key;
  int field;
  unsigned flag;
  StepOutcome outcome;
};

std::vector<ComponentRow> ComponentsOfModel(const UpdateSummary& s) {
  std::vector<ComponentRow> rows;
  const int model = g_Device.nModel;
  if (HasFirmwareStep(model))
    rows.push_back({"firmware", IDC_RESULT_FW, kFlagFirmware, s.firmware});
  if (HasVoiceStep(model)) rows.push_back({"voice", IDC_RESULT_VOICE, kFlagVoice, s.voice});
  if (HasDatabaseStep(model))
    rows.push_back({"database", IDC_RESULT_DB, kFlagDatabase, s.database});
  if (HasSignatureStep(model)) {
    rows.push_back({"signature", IDC_RESULT_SIG, kFlagSignature, s.signature});
  }
  return rows;
}

int ExitCodeOf(const UpdateSummary& summary, const std::vector<ComponentRow>& rows) {
  if (summary.refused || summary.abandoned) return kExitFailure;
  bool all_same = true;
  for (const auto& row : rows) {
    if (!(summary.ran & row.flag)) return kExitFailure;
    if (row.outcome != STEP_SAME && row.outcome != STEP_UPDATED) return kExitFailure;
    all_same = all_same && row.outcome == STEP_SAME;
  }
  return all_same ? kExitNothingToDo : kExitOk;
}

void Report(const GlobalOptions& options, ReportingPort& port, const UpdateSummary& summary) {
  const auto rows = ComponentsOfModel(summary);
  const std::string status = port.Status();
  const std::string message = port.Message();
  if (options.json) {
    JsonObject json;
    std::string written = "[";
    std::string touched = "[";
    for (const char* key : {"firmware", "voice", "database", "signature"}) {
      const ComponentRow* row = nullptr;
      for (const auto& r : rows) row = std::string_view(r.key) == key ? &r : row;
      if (row && (summary.ran & row->flag)) {
        json.Add(key, port.GetText(row->field));
      } else {
        json.AddRaw(key, "null");
      }
      // Written: every block read back equal. Touched: blocks were sent, so
      // the device may differ from what it held even where the write failed.
      if (row && (summary.updated & row->flag)) {
        written += (written.size() > 1 ? "," : "") + JsonString(key);
      }
      if (row && (summary.touched & row->flag)) {
        touched += (touched.size() > 1 ? "," : "") + JsonString(key);
      }
    }
    json.Add("status", status);
    if (message.empty())
      json.AddRaw("message", "null");
    else
      json.Add("message", message);
    json.AddRaw("written", written + "]");
    json.AddRaw("touched", touched + "]");
    std::cout << json.Str() << "\n";
    return;
  }
  for (const auto& row : rows) {
    if (summary.ran & row.flag)
      std::cout << FieldLabel(row.field) << port.GetText(row.field) << "\n";
  }
  if (!status.empty()) std::cout << "Status:    " << status << "\n";
  if (!message.empty()) std::cout << "Message:   " << message << "\n";
}

int Refuse(const GlobalOptions& options, std::string_view status, std::string_view message = {}) {
  if (options.json) {
    JsonObject json;
    for (const char* key : {"firmware", "voice", "database", "signature"}) json.AddRaw(key, "null");
    json.Add("status", status);
    if (message.empty())
      json.AddRaw("message", "null");
    else
      json.Add("message", message);
    json.AddRaw("written", "[]");
    json.AddRaw("touched", "[]");
    std::cout << json.Str() << "\n";
  } else {
    if (!status.empty()) std::cout << "Status:    " << status << "\n";
    if (!message.empty()) std::cout << "Message:   " << message << "\n";
  }
  return kExitFailure;
}

// Accepts the package as "Открыть" would; false with the reason printed.
bool AcceptLocalPackage(const GlobalOptions& options, ReportingPort& port,
                        const std::string& file) {
  const PackageCheck check = CheckPackageFile(file);
  if (!check.accepted) {
    const std::string pattern = FullPackagePattern();
    if (pattern.empty()) {
      std::cerr << "velmora-cli: this model takes no package files\n";
    } else {
      std::cerr << "velmora-cli: expected a file named " << pattern << "\n";
    }
    Refuse(options, txt::kPackageNotFound);
    return false;
  }
  ShowPackageVersions(port, check.name);
  g_strPackagePath = check.path;
  g_strPackageStagingFolder = std::string();
  port.SetText(IDC_PACKAGE_PATH, check.path);
  return true;
}

bool AcceptServerPackage(const GlobalOptions& options, ReportingPort& port, int voice) {
  if (!OffersServerDownload(g_Device.nModel)) {
    std::cerr << "velmora-cli: the server offers no packages for this model\n";
    Refuse(options, "");
    return false;
  }
  const ServerPackage package = FetchServerPackage(port, voice);
  if (package.status != ServerFetchStatus::kStaged) {
    Refuse(options, "", port.Message());
    return false;
  }
  port.SetText(IDC_PACKAGE_PATH, package.package_path);
  return true;
}

// The voice variant of a server download: the first the model offers unless
// one was asked for, which the model must offer (as the window's list does).
bool ChooseVoice(int* voice) {
  const unsigned offered = ModelFor(g_Device.nModel).voice_variants;
  if (*voice < 0) {
    for (int index = 0; index < 5 && *voice < 0; ++index) {
      if (offered & (1u << index)) *voice = index;
    }
    if (*voice < 0) *voice = 0;  // no variants: the download is refused later
    return true;
  }
  if (offered == 0 || (offered & (1u << *voice))) return true;
  std::string list;
  for (int index = 0; index < 5; ++index) {
    if (!(offered & (1u << index))) continue;
    list += (list.empty() ? "" : ", ") + std::to_string(index) + " (" +
            std::string(txt::kVoiceVariants[index]) + ")";
  }
  std::cerr << "velmora-cli update: model " << static_cast<int>(g_Device.nModel)
            << " offers no voice variant " << *voice << "; it offers " << list << "\n";
  return false;
}

int RunUpdate(const GlobalOptions& options, const UpdateOptions& update) {
  if (update.server == !update.package.empty()) {
    std::cerr << "velmora-cli update: give either PACKAGE.bin or --server\n";
    return kExitUsage;
  }
  if (!update.server_host.empty() && !SetServerHost(update.server_host)) {
    std::cerr << "velmora-cli update: not a host name: " << update.server_host << "\n";
    return kExitUsage;
  }
  if (const std::string problem = CurrentProgramSettings().ServerProblem();
      update.server && !problem.empty()) {
    std::cerr << "velmora-cli update: " << problem << "; mend the file or give --server-host\n";
    return kExitUsage;
  }
  const int drive = ConnectDevice(options, false);
  if (drive < 0) return NoDeviceExitCode();
  int voice = update.voice;
  if (update.server && !ChooseVoice(&voice)) return kExitUsage;

  ConsoleWindowPort console;
  ReportingPort port(console);
  ReadInstalledVersions(&port);
  g_bMenuMode = 0;
  g_nJob = JOB_FIRMWARE;
  port.SetChecked(IDC_RADIO_FULL_UPDATE, true);
  port.SetChecked(IDC_CHECK_VERIFY, !update.no_verify);

  const bool accepted = update.server ? AcceptServerPackage(options, port, voice)
                                      : AcceptLocalPackage(options, port, update.package);
  if (!accepted) return kExitFailure;
  g_bPackageReady = 1;

  MainWindow window(port);
  window.UpdateData(true);
  // The worker's body on this thread: the command has nothing else to do meanwhile.
  {
    WriteGuard guard;
    UpdateWorker(window);
  }
  console.FinishLine();

  const UpdateSummary summary = LastUpdateSummary();
  Report(options, port, summary);
  return ExitCodeOf(summary, ComponentsOfModel(summary));
}

const VerbRegistration registration(40, [](CLI::App& app, GlobalOptions& options) {
  auto update = std::make_shared<UpdateOptions>();
  auto* sub = app.add_subcommand(
      "update",
      "Bring the device's firmware, voice pack, database and signature block in line "
      "with a package, writing only what differs, every block read back");
  sub->add_option("PACKAGE", update->package,
                  "The package file; its name must match the model's pattern");
  sub->add_flag("--no-verify", update->no_verify,
                "Skip the whole-range read-back after each component (blocks are still read back)");
  auto* server = sub->add_flag("--server", update->server,
                               "Download the newest package of the model from the vendor server");
  sub->add_option("--voice", update->voice,
                  "Voice variant of the server package (0-4; default: the model's first)")
      ->check(CLI::Range(0, 4))
      ->needs(server);
  sub->add_option("--server-host", update->server_host, "Server host for this run: HOST[:PORT]")
      ->check(NonEmpty())
      ->needs(server);
  return [&options, update] { return RunUpdate(options, *update); };
});

}  // namespace
}  // namespace velmora::cli
