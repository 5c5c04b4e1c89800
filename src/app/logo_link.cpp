#include "app/logo_link.h"

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "platform/program_settings.h"

namespace velmora {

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

std::string ProductPageUrl(int model) {
  return CurrentProgramSettings().ProductPage(ModelFor(model).page);
}

std::string LogoClickUrl(int model, int x, int y) {
  return IsInLogoArea(x, y) ? ProductPageUrl(model) : std::string();
}

}  // namespace velmora
