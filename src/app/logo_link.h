// The logo at the top left of the main window is a link to the product page
// of the identified model: under the pointer it lights up and the pointer
// becomes a hand.
#pragma once

#include <string>

namespace velmora {

struct MainWindow;
struct ProgramSettings;

// What the window does to the logo and the pointer after a mouse move.
enum class LogoLook {
  kUnchanged,  // the pointer has never been over the logo: nothing to do
  kHover,      // hand pointer, the lit logo
  kNormal,     // arrow pointer, the plain logo
};

// The area over the logo picture, in client pixels, both ends included.
inline constexpr int kLogoLeft = 28;
inline constexpr int kLogoRight = 217;
inline constexpr int kLogoTop = 21;
inline constexpr int kLogoBottom = 35;

bool IsInLogoArea(int x, int y);
// Mouse move at a client point; remembers in the window that the pointer has been over the logo.
LogoLook OnLogoMouseMove(MainWindow& window, int x, int y);
// The web page the logo opens for a model code (any code without a page of
// its own, 0 included, gets the vendor's start page), from the settings.
std::string ProductPageUrl(const ProgramSettings& settings, int model);
// The page a click at a client point opens, or an empty string when the click is not on the logo.
std::string LogoClickUrl(const ProgramSettings& settings, int model, int x, int y);

}  // namespace velmora
