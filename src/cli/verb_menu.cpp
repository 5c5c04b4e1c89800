// velmora-cli menu: the device's menu settings through "Parameters.ini", as
// the window's "Настройки меню" button and its dialog handle them.
//   menu show            read the device's block into the file and list the 45 settings
//   menu set KEY=VALUE   change settings in the file (values as the list shows them, or numbers)
//   menu write           the menu job: write the file's values to the device with read-back
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/backup_options.h"
#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "device/device_session.h"
#include "device/result_codes.h"
#include "engine/menu_job.h"
#include "res/engine_texts.h"
#include "platform/utf8_path.h"
#include "menu/menu_block.h"
#include "menu/menu_dialog_model.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "res/menu_texts.h"
#include "res/texts.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

// The parsed command line of all three subcommands. CLI11 fills the fields through the references
// bound at registration, and RunMenu asks the three App pointers which subcommand was given. Those
// pointers own nothing, since the App objects belong to their parent.
struct MenuOptions {
  bool wait = false;
  int model = 0;  // menu set: the lists of this model code (0: those every model has)
  std::vector<std::string> assignments;
  CLI::App* show = nullptr;
  CLI::App* set = nullptr;
  CLI::App* write = nullptr;
};

// What a list shows for a value, or nothing when the value has no entry.
std::optional<std::string> ShownEntry(const MenuDialogModel& model, int byte) {
  const MenuList& list = model.List(byte);
  // A negative selection means that no entry fits the stored value. It must be turned away here,
  // because the next line uses selection as an index.
  if (list.selection < 0) return std::nullopt;
  return list.entries[list.selection];
}

// Prints one row per setting byte in fixed columns. Labels and values go through TrString before
// PadRight, so the padding is applied to the text in the language the user sees.
void PrintSettingsText(const MenuDialogModel& model, const DeviceIdentity& identity) {
  std::cout << "Model " << static_cast<int>(identity.nModel) << ", firmware "
            << FormatVersion(identity.abFwVersion)
            << ". Settings file: " << SettingsFilePath(model.Folder()) << "\n\n";
  std::cout << PadRight("Byte", 6) << PadRight("Key", 18) << PadRight("Setting", 23)
            << PadRight("Value", 24) << "Editable\n";
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    const auto shown = ShownEntry(model, byte);
    // A value without a list entry is still shown, as its raw number. A stored 77 that no entry
    // fits prints as "77 (not in the list)", so the user can tell it from a valid choice.
    const std::string value =
        shown ? *shown : std::to_string(model.ValueOf(byte)) + " (not in the list)";
    std::cout << PadRight(std::to_string(byte), 6) << PadRight(MenuSettingAt(byte).key, 18)
              << PadRight(TrString(MenuLabel(byte)), 23) << PadRight(TrString(value), 24)
              << (model.List(byte).enabled ? "yes" : "no") << "\n";
  }
}

// The same rows as the text table, but as one line of JSON. It keeps the stored number and the
// list text in separate keys, so a script need not parse either out of the other.
void PrintSettingsJson(const MenuDialogModel& model, const DeviceIdentity& identity) {
  Json settings = Json::array();
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    const auto shown = ShownEntry(model, byte);
    Json row = Json::object();
    row["byte"] = byte;
    row["key"] = MenuSettingAt(byte).key;
    row["label"] = DisplayText(MenuLabel(byte));
    row["value"] = model.ValueOf(byte);
    // Null here marks a value without a list entry, while "value" above still carries the number
    // itself.
    row["shown"] = shown ? DisplayText(*shown) : Json(nullptr);
    row["editable"] = model.List(byte).enabled;
    settings.push_back(std::move(row));
  }
  Json json = Json::object();
  json["model"] = static_cast<int>(identity.nModel);
  json["firmware"] = DisplayText(FormatVersion(identity.abFwVersion));
  json["file"] = SettingsFilePath(model.Folder());
  json["settings"] = std::move(settings);
  json["version_codes"] = {{"firmware", VersionCodes(identity)["firmware"]}};
  std::cout << JsonLine(json) << "\n";
}

// Data goes from the device to the file and only then to the listing. The dialog model gets the
// folder and the device's identity but never the block itself, so the block has to be mirrored
// into the file before the model is set up.
int RunShow(const GlobalOptions& options, const MenuOptions& menu) {
  const auto session = ConnectDevice(options, menu.wait);
  // The failed session carries its own exit code, which is passed on unchanged.
  if (!session) return session.FailureCode();
  const auto block = ReadMenuBlock(*session);
  if (!block) {
    std::cerr << "velmora-cli: " << Tr(txt::kConnectionError)
              << " The device did not give its menu settings block.\n";
    return kExitFailure;
  }
  if (!MirrorBlockToFile(*block, options.work_folder)) {
    std::cerr << "velmora-cli: " << Tr(txt::kMenuFileWriteFailed) << " ("
              << SettingsFilePath(options.work_folder) << ")\n";
    return kExitFailure;
  }
  MenuDialogModel model(options.work_folder);
  // The lists depend on the connected device, so the model needs its model code and firmware
  // version before either printer asks for a list.
  model.OnInitDialog(session->identity.nModel, session->identity.abFwVersion);
  if (options.json) {
    PrintSettingsJson(model, session->identity);
  } else {
    PrintSettingsText(model, session->identity);
  }
  return kExitOk;
}

// Strips blanks and tabs at both ends, so "KEY = 900m" works like "KEY=900m". Blanks inside the
// text stay.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of nothing but blanks gives an empty string. Without this test npos would reach substr as
  // a start position, and substr would throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  // Both ends are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, which makes a
  // length of 2.
  return std::string(text.substr(first, last - first + 1));
}

// "80km/h" finds "80 Km/h": blanks and the case of Latin letters do not count.
std::string Loose(std::string_view text) {
  std::string loose;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    // Only the bytes A to Z are changed. The bytes of other letters in UTF-8 pass through as they
    // are, so Cyrillic entries such as "Вык" must be typed in their own case.
    loose += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return loose;
}

// Accepts an optional sign followed by digits and nothing else. "12x" or "1 2" gives no number,
// where std::stoi alone would quietly take the leading digits.
std::optional<int> StrictInt(const std::string& text) {
  // A sign counts only when something follows it. A lone "-" leaves i at 0 and then fails the
  // digit test below.
  std::size_t i = (text.size() > 1 && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // The first test catches empty text. The limit of six characters, sign included, keeps the
  // result at 999999 or less, so std::stoi cannot overflow and throw.
  if (i == text.size() || text.size() > 6) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  return std::stoi(text);
}

// One checked item of the command line: the setting's byte index and the number to store, which is
// not the position in the list.
struct Assignment {
  int byte;
  int value;
};

// The stored value for VALUE: a list entry, or a number the list has an entry for.
std::optional<int> ValueFor(int byte, const std::string& text, int model) {
  const auto entries = MenuListEntries(byte, model);
  // Exact spelling is tried over the whole list first. If two entries differ only in blanks or
  // case, each can still be reached by writing it exactly.
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (entries[position] == text) return MenuPositionToValue(byte, static_cast<int>(position));
  }
  // The loose pass takes the first entry that matches once blanks and Latin case are ignored.
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (Loose(entries[position]) == Loose(text)) {
      return MenuPositionToValue(byte, static_cast<int>(position));
    }
  }
  // Numbers come last, so text that is itself an entry is read as that entry. If a list shows "5"
  // at position 2, then "5" stores the value of position 2 and not the number 5.
  if (const auto number = StrictInt(text)) {
    const int position = MenuValueToPosition(byte, *number);
    // The number must lead to a position inside this model's list. RunSet relies on this when it
    // turns the value back into an entry.
    if (position >= 0 && position < static_cast<int>(entries.size())) return *number;
  }
  return std::nullopt;
}

// Builds the list for the error message in the form "first" (0), "second" (1). The number in
// brackets is the stored value, which ValueFor also accepts.
std::string ListOfEntries(int byte, int model) {
  std::string list;
  const auto entries = MenuListEntries(byte, model);
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (position) list += ", ";
    list += "\"" + entries[position] + "\" (" +
            std::to_string(MenuPositionToValue(byte, static_cast<int>(position))) + ")";
  }
  return list;
}

// Works in two passes. All items are parsed and checked first, so one bad item means that the file
// is not changed at all. Only then are the values written, one by one.
int RunSet(const GlobalOptions& options, const MenuOptions& menu) {
  std::vector<Assignment> assignments;
  for (const std::string& item : menu.assignments) {
    // The first equals sign splits the item and later ones belong to the value: "A=B=C" gives the
    // key "A" and the text "B=C".
    const auto equals = item.find('=');
    if (equals == std::string::npos) {
      std::cerr << "velmora-cli: \"" << item << "\" is not KEY=VALUE\n";
      return kExitUsage;
    }
    const std::string key = Trim(std::string_view(item).substr(0, equals));
    const std::string text = Trim(std::string_view(item).substr(equals + 1));
    const int byte = FindMenuSetting(key);
    if (byte < 0) {
      std::cerr << "velmora-cli: there is no menu setting \"" << key
                << "\"; the keys are those of \"velmora-cli menu show\"\n";
      return kExitUsage;
    }
    const auto value = ValueFor(byte, text, menu.model);
    if (!value) {
      std::cerr << "velmora-cli: \"" << text << "\" is not a value of " << MenuSettingAt(byte).key
                << "; its list holds " << ListOfEntries(byte, menu.model) << "\n";
      return kExitUsage;
    }
    // Items keep the order of the command line. A key given twice is written twice, in that order.
    assignments.push_back({byte, *value});
  }
  for (const Assignment& a : assignments) {
    const MenuSetting& s = MenuSettingAt(a.byte);
    // A failure here stops the loop, but the items before it have already been written and
    // reported. There is no rollback.
    if (!WriteProfileInt(options.work_folder, kMenuSection, s.key, a.value)) {
      std::cerr << "velmora-cli: " << Tr(txt::kMenuFileWriteFailed) << " ("
                << SettingsFilePath(options.work_folder) << ")\n";
      return kExitFailure;
    }
    const auto entries = MenuListEntries(a.byte, menu.model);
    // The value is turned back into a position to show its entry. The subscript has no check of
    // its own: it needs MenuValueToPosition to undo MenuPositionToValue, and the same byte and
    // model code that ValueFor used.
    std::cout << s.key << "=" << a.value << " ("
              << Tr(entries[MenuValueToPosition(a.byte, a.value)]) << ")\n";
  }
  return kExitOk;
}

// The menu write's stable codes: how the job ended, and its failure.
void AddMenuCodes(Json& json, StableCode code, bool written, std::string_view why,
                  const std::optional<DeviceErrorInfo>& device_error = std::nullopt) {
  json["outcome"] = CodeJson(code);
  json["results"] = ResultsJson({{"menu", code}});
  json["failure"] = written ? Json(nullptr) : FailureJson(code, why);
  // A device error is reported only for a failed write. After a successful one both this key and
  // "failure" are null.
  json["device_error"] = DeviceErrorJson(written ? std::nullopt : device_error);
}

// The menu write's JSON when nothing was written, with why.
void PrintNotWritten(StableCode code, std::string_view why) {
  Json json = Json::object();
  json["written"] = false;
  json["result"] = CodeJson(code);
  json["problem"] = DisplayText(why);
  AddMenuCodes(json, code, false, why);
  std::cout << JsonLine(json) << "\n";
}

// The menu job as "Загрузить в устройство" runs it in menu mode, on this thread.
int RunWrite(const GlobalOptions& options, const MenuOptions& menu) {
  // The window's job would write the built-in defaults without a file; on the
  // command line that is far more likely a wrong --work-dir than a wish.
  if (!std::filesystem::is_regular_file(Utf8Path(SettingsFilePath(options.work_folder)))) {
    std::cerr << "velmora-cli: there is no " << SettingsFilePath(options.work_folder)
              << "; run \"velmora-cli menu show\" first (or create it with \"menu set\")\n";
    if (options.json) PrintNotWritten(StableCode::kRefused, txt::kMenuFileMissing);
    return kExitFailure;
  }
  const auto session = ConnectDevice(options, menu.wait);
  if (!session) return session.FailureCode();
  // These starting values are the answer when the file's block cannot be prepared: the job is
  // skipped, and the result is reported as refused and not written.
  bool written = false;
  StableCode code = StableCode::kRefused;
  std::string status_text;
  std::optional<DeviceErrorInfo> device_error;
  {
    // The inner scope ends the status display before the results are printed, so its text has to
    // be copied out first.
    ConsoleStatus status;
    const MenuFileBlock prepared =
        PrepareMenuBlock(session->WorkFolder(), MenuLocationFor(session->identity.nModel));
    if (!prepared.problem.empty()) {
      // The problem becomes the status text, which later serves as the reason in the JSON.
      status.SetText(prepared.problem);
    } else {
      ConsoleJobObserver observer(status, {});
      CancelToken cancel;
      // The token is declared before the guard that refers to it, so it is destroyed after the
      // guard. The guard must stay alive for the whole of RunMenuJob, which gets the same token.
      WriteGuard guard(cancel);
      const MenuJobResult result =
          RunMenuJob(*session, prepared.block, BackupPolicyOf(options), observer, cancel);
      // A refused backup ends the verb here, so this branch prints its own JSON and never reaches
      // the common report below.
      if (result.backup_refused) {
        status.FinishLine();
        TellBackupFailed(result.backup);
        if (options.json) PrintNotWritten(StableCode::kRefused, "backup failed: " + result.backup.problem);
        return kExitFailure;
      }
      // Success is decided by the result code alone: 0 means written. The outcome only helps to
      // choose the stable code.
      written = result.written.code == 0;
      code = StableCodeOf(result.written.outcome, result.written.code);
      device_error = result.written.device_error;
    }
    status.FinishLine();
    status_text = status.Text();
  }
  if (options.json) {
    Json json = Json::object();
    json["written"] = written;
    // A failed write sends its code through FailureCode first, while a successful one is reported
    // as it is.
    AddMenuCodes(json, written ? code : FailureCode(code), written, status_text, device_error);
    std::cout << JsonLine(json) << "\n";
  } else if (written) {
    std::cout << "Menu settings written to the device and read back equal.\n";
  } else {
    std::cout << "The menu settings were not written.\n";
    if (device_error) std::cout << DeviceErrorLine(*device_error) << "\n";
  }
  return written ? kExitOk : kExitFailure;
}

// The registration demands exactly one subcommand, so one of the three tests holds after a
// successful parse. The usage error is the fallback.
int RunMenu(const GlobalOptions& options, const MenuOptions& menu) {
  if (menu.show->parsed()) return RunShow(options, menu);
  if (menu.set->parsed()) return RunSet(options, menu);
  if (menu.write->parsed()) return RunWrite(options, menu);
  return kExitUsage;
}

const VerbRegistration registration(60, [](CLI::App& app, GlobalOptions& options) {
  // CLI11 keeps references to these fields after this function has returned. The returned action
  // holds a copy of the shared pointer, so the options live as long as the action does.
  auto menu = std::make_shared<MenuOptions>();
  auto* sub = app.add_subcommand("menu", "Read, change and write the device's menu settings");
  sub->require_subcommand(1);
  menu->show = sub->add_subcommand(
      "show", "Read the device's menu settings into Parameters.ini and list them");
  // "show" and "write" bind their --wait flags to the same field. That works because only one of
  // them can be given in a run.
  menu->show->add_flag("--wait", menu->wait, "Wait until a device answers");
  menu->set =
      sub->add_subcommand("set", "Change settings in Parameters.ini (the device is not touched)");
  menu->set
      ->add_option("assignments", menu->assignments,
                   "KEY=VALUE: a key as \"menu show\" lists it, a value as its list shows "
                   "it (\"900m\", \"80 Km/h\", \"Вык\") or as the stored number")
      ->required()
      ->type_name("KEY=VALUE");
  // The default of 0 is also allowed explicitly. No device is connected for "set", so the model
  // has to come from the user.
  menu->set
      ->add_option("--model", menu->model,
                   "Check values against the lists of this model code (17 has the longer "
                   "AEMSPD list)")
      ->check(CLI::Range(0, 23));
  menu->write = sub->add_subcommand(
      "write", "Write Parameters.ini to the device with read-back (the menu job)");
  menu->write->add_flag("--wait", menu->wait, "Wait until a device answers");
  return [&options, menu] { return RunMenu(options, *menu); };
});

}  // namespace
}  // namespace velmora::cli
