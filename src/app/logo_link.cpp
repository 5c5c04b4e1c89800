/*
 * Tests client points against the logo's rectangle and turns the result into a look for the logo
 * or a page address; the hover flag lives in the window, the addresses in the settings.
 */
#include "app/logo_link.h"

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "platform/program_settings.h"

namespace velmora {

// Both ends count, so the area is 190 by 15 pixels: x = 217 is a hit, 218 is not.
bool IsInLogoArea(int x, int y) {
  return x >= kLogoLeft && x <= kLogoRight && y >= kLogoTop && y <= kLogoBottom;
}

LogoLook OnLogoMouseMove(MainWindow& window, int x, int y) {
  if (IsInLogoArea(x, y)) {
    window.m_bLogoHover = 1;
    return LogoLook::kHover;
  }
  // The flag is never cleared: once the pointer has been over the logo,
  // every move outside it puts the plain logo back.
  return window.m_bLogoHover ? LogoLook::kNormal : LogoLook::kUnchanged;
}

std::string ProductPageUrl(const ProgramSettings& settings, int model) {
  // With no default label, a page that has no case here ends at the start page, as kStart does.
  switch (ModelFor(model).page) {
    case ProductPage::kModel1:
      return settings.page_model[1];
    case ProductPage::kModel2:
      return settings.page_model[2];
    case ProductPage::kModel3:
      return settings.page_model[3];
    case ProductPage::kModel4:
      return settings.page_model[4];
    case ProductPage::kModel5:
      return settings.page_model[5];
    case ProductPage::kModel6:
      return settings.page_model[6];
    case ProductPage::kBrisalS:
      return settings.page_brisal_s;
    case ProductPage::kRuvelZ:
      return settings.page_ruvel_z;
    case ProductPage::kModel17:
      return settings.page_model17;
    case ProductPage::kStart:
      break;
  }
  return settings.page_start;
}

std::string LogoClickUrl(const ProgramSettings& settings, int model, int x, int y) {
  // An empty page setting gives the same result as a click beside the logo.
  return IsInLogoArea(x, y) ? ProductPageUrl(settings, model) : std::string();
}

}  // namespace velmora
