#include "platform/program_settings.h"

#include "platform/simple_ini.h"

#include <mutex>

#include "platform/work_folder.h"

namespace velmora {

ProgramSettings::ProgramSettings() {
  const char* names[7] = {"", "orla", "tevik", "dravo", "brisal", "brisal-gs", "tevik-gs"};
  for (int i = 1; i <= 6; ++i) page_model[i] = "http://www.velmora.ru/product/" + std::string(names[i]) + "/";
  page_brisal_s = "http://www.velmora.ru/product/brisal-s/";
  page_ruvel_z = "http://www.velmora.ru/product/ruvel-z/";
  page_model17 = "http://www.velmora.ru/product/ruvel-pro/";
}

std::string ProgramSettings::ServerBase() const {
  return server_scheme + "://" + server_host + "/wp-content/db/";
}

std::string ProgramSettings::ProductPage(velmora::ProductPage page) const {
  switch (page) {
    case ProductPage::kModel1: return page_model[1];
    case ProductPage::kModel2: return page_model[2];
    case ProductPage::kModel3: return page_model[3];
    case ProductPage::kModel4: return page_model[4];
    case ProductPage::kModel5: return page_model[5];
    case ProductPage::kModel6: return page_model[6];
    case ProductPage::kBrisalS: return page_brisal_s;
    case ProductPage::kRuvelZ: return page_ruvel_z;
    case ProductPage::kModel17: return page_model17;
    case ProductPage::kStart: break;
  }
  return page_start;
}

ProgramSettings LoadProgramSettings() {
  ProgramSettings settings;
  CSimpleIniA ini;
  const std::string path = GetModuleFolder() + kProgramSettingsName;
  if (ini.LoadFile(path.c_str()) < 0) return settings;
  auto get = [&ini](const char* section, const char* key, std::string& value) {
    const char* text = ini.GetValue(section, key, nullptr);
    if (text && *text) value = text;
  };
  get("server", "scheme", settings.server_scheme);
  if (settings.server_scheme != "http" && settings.server_scheme != "https") {
    settings.server_scheme = "http";
  }
  get("server", "host", settings.server_host);
  get("pages", "start", settings.page_start);
  for (int i = 1; i <= 6; ++i) get("pages", ("model" + std::to_string(i)).c_str(), settings.page_model[i]);
  get("pages", "brisal_s", settings.page_brisal_s);
  get("pages", "ruvel_z", settings.page_ruvel_z);
  get("pages", "model17", settings.page_model17);
  return settings;
}

ProgramSettings& CurrentProgramSettings() {
  static ProgramSettings settings = LoadProgramSettings();
  return settings;
}

}  // namespace velmora
