#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pkg.h"
#include "platform/console.h"
#include "platform/language.h"
#include "platform/utf8_path.h"

namespace velmora::pkg {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

CLI::Validator ExistingFile() {
  return CLI::Validator(
      [](std::string& name) {
        std::error_code ec;
        const auto status = std::filesystem::status(Utf8Path(name), ec);
        if (!std::filesystem::exists(status)) return "File does not exist: " + name;
        if (std::filesystem::is_directory(status)) return "File is actually a directory: " + name;
        return std::string();
      },
      "FILE");
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"velmora-pkg: build, inspect and publish Velmora update packages"};
  app.set_version_flag("--version", std::string("velmora-pkg ") + VELMORA_VERSION);
  // Options are written as on Linux on every system: on Windows "/tmp/x" is
  // a path like any other, not the option "tmp".
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  std::string lang;
  app.add_option("--lang", lang,
                 "Language of the texts: ru or en (default: the locale's, from LANGUAGE, LC_ALL, "
                 "LC_MESSAGES or LANG; Russian when it is neither)")
      ->check(CLI::IsMember({"ru", "en"}));
  std::vector<std::pair<CLI::App*, Runner>> verbs;
  for (auto add : {AddBuild, AddInspect, AddPublish, AddServe, AddReplayInfo}) {
    auto runner = add(app);
    verbs.emplace_back(app.get_subcommands({}).back(), std::move(runner));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  // Chosen as in the other programs, so that --lang and the locale mean the
  // same everywhere; the texts of the product that a verb shows follow it.
  // Without the English catalogue the product's texts simply stay Russian.
  (void)UseLanguage(LanguageFromName(lang).value_or(LanguageFromLocale()));
  for (auto& [subcommand, runner] : verbs) {
    if (subcommand->parsed()) return runner();
  }
  return kExitUsage;
}

}  // namespace
}  // namespace velmora::pkg

int main(int argc, char** argv) {
  const velmora::ConsoleSetup console;
  return velmora::pkg::Run(argc, argv);
}
