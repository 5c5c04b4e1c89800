/*
 * Checks the logo's link from the pointer to the page: a hit test decides whether a point is on
 * the logo, mouse moves turn that into a look for it, and a click turns it into a URL. The moves
 * share one flag in the window, so their order matters. The page and click checks need just the
 * default settings.
 */
#include "app/logo_link.h"

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "support/recording_window_port.h"
#include "platform/program_settings.h"

namespace velmora {
namespace {

TEST(LogoLinkTest, AreaIncludesBothEdges) {
  struct Point {
    int x, y;
    bool inside;
  };
  // The area covers x 28 to 217 and y 21 to 35. One axis out of range is enough to miss: (27, 28)
  // fails on x alone, (120, 36) on y alone.
  const Point points[] = {{28, 21, true},   {217, 35, true}, {28, 35, true},   {217, 21, true},
                          {120, 28, true},  {27, 28, false}, {218, 28, false}, {120, 20, false},
                          {120, 36, false}, {27, 36, false}, {0, 0, false}};
  for (const Point& p : points) {
    EXPECT_EQ(IsInLogoArea(p.x, p.y), p.inside) << p.x << "," << p.y;
  }
}

TEST(LogoLinkTest, MovesAwayDoNothingUntilThePointerHasBeenOverTheLogo) {
  RecordingWindowPort port;
  MainWindow window(port);
  EXPECT_EQ(OnLogoMouseMove(window, 300, 300), LogoLook::kUnchanged);
  EXPECT_EQ(OnLogoMouseMove(window, 27, 28), LogoLook::kUnchanged);
  EXPECT_EQ(window.m_bLogoHover, 0);

  EXPECT_EQ(OnLogoMouseMove(window, 28, 21), LogoLook::kHover);
  EXPECT_EQ(window.m_bLogoHover, 1);
  EXPECT_EQ(OnLogoMouseMove(window, 217, 36), LogoLook::kNormal);
  // The hover mark stays: every later move outside puts the plain logo back again.
  EXPECT_EQ(OnLogoMouseMove(window, 400, 10), LogoLook::kNormal);
  EXPECT_EQ(window.m_bLogoHover, 1);
}

TEST(LogoLinkTest, PagesFollowTheModelFamilies) {
  const ProgramSettings settings;
  EXPECT_EQ(ProductPageUrl(settings, 0), settings.page_start);
  EXPECT_EQ(ProductPageUrl(settings, 22), settings.page_start);
  EXPECT_EQ(ProductPageUrl(settings, 7), settings.page_start);
  // A code outside the table must fall back to the start page and never index page_model.
  EXPECT_EQ(ProductPageUrl(settings, -3), settings.page_start);
  EXPECT_EQ(ProductPageUrl(settings, 1), settings.page_model[1]);
  EXPECT_EQ(ProductPageUrl(settings, 6), settings.page_model[6]);
  EXPECT_EQ(ProductPageUrl(settings, 17), settings.page_model17);
  for (int code : {8, 9, 18, 20})
    EXPECT_EQ(ProductPageUrl(settings, code), settings.page_brisal_s) << code;
  for (int code : {16, 19, 21})
    EXPECT_EQ(ProductPageUrl(settings, code), settings.page_ruvel_z) << code;
  // If both pages were equal, the loop over 8, 9, 18 and 20 would also pass on the fallback.
  EXPECT_NE(settings.page_brisal_s, settings.page_start);
}

TEST(LogoLinkTest, ClickOpensAPageOnlyOnTheLogo) {
  const ProgramSettings settings;
  EXPECT_EQ(LogoClickUrl(settings, 9, 100, 30), ProductPageUrl(settings, 8));
  EXPECT_EQ(LogoClickUrl(settings, 0, 28, 21), settings.page_start);
  EXPECT_EQ(LogoClickUrl(settings, 9, 100, 36), "");
}

}  // namespace
}  // namespace velmora
