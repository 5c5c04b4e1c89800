/*
 * Checks StatusDisplay with and without a CTextProgressCtrl attached. State goes in through the
 * display's setters and is read back either from the display or from the attached bar, so the
 * tests show which calls stop at the display and which travel on. RoundTrips() is the common
 * yardstick: it stays at zero without a control and grows when the text differs from what the
 * control already shows. The threaded case needs the main thread to keep serving events while the
 * worker runs.
 */
#include "widgets/status_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <thread>

namespace velmora {
namespace {

TEST(StatusDisplayTest, ElementsWithoutAControlOnlyStore) {
  StatusDisplay display;
  for (int element = 0; element < kStatusElements; ++element) {
    EXPECT_FALSE(display.HasWindow(element));
    EXPECT_EQ(display.SetPos(element, 40), -1);
    display.SetText(element, "готов");
    display.SetShowText(element, false);
    display.SetColor(element, StatusColor::kBar, 0x008000);
    EXPECT_EQ(display.Text(element), "готов");
  }
  EXPECT_EQ(display.SetPos(7, 1), -1);
  // A text set for index -1 is dropped without complaint: reading it back gives an empty string.
  display.SetText(-1, "x");
  EXPECT_EQ(display.Text(-1), "");
  EXPECT_EQ(display.RoundTrips(), 0);
}

TEST(StatusDisplayTest, OnlyElementZeroReachesTheControl) {
  CTextProgressCtrl bar;
  bar.resize(200, 24);
  StatusDisplay display;
  display.Attach(0, &bar);
  EXPECT_TRUE(display.HasWindow(0));
  EXPECT_FALSE(display.HasWindow(1));

  EXPECT_EQ(display.SetPos(0, 30), 0);
  // SetPos returns the position it replaces, hence 30 here and 0 for the first call.
  EXPECT_EQ(display.SetPos(0, 60), 30);
  display.SetText(0, "Обновлено");
  display.SetShowText(0, false);
  display.SetColor(0, StatusColor::kBarBack, 0x123456);
  display.SetPos(1, 90);
  display.SetText(2, "other");

  EXPECT_EQ(bar.GetPos(), 60);
  EXPECT_EQ(bar.GetWindowText(), QStringLiteral("Обновлено"));
  EXPECT_FALSE(bar.GetShowText());
  bar.SetBarColor(0);
  bar.SetTextColorOnBack(0);
  // At position 60 the fill covers 120 of 200 pixels, so pixel 199 shows the bar back. The low
  // byte is red: 0x123456 reads back as red 0x56, green 0x34, blue 0x12.
  EXPECT_EQ(bar.grab().toImage().pixelColor(199, 0), QColor(0x56, 0x34, 0x12));
}

TEST(StatusDisplayTest, WorkerRepeatingTheSameStateNeverWaitsForTheWindow) {
  CTextProgressCtrl bar;
  bar.resize(200, 24);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  StatusDisplay display;
  display.Attach(0, &bar);

  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Only the first pass changes anything; the other 1999 repeat the same state.
    for (int i = 0; i < 2000; ++i) {
      display.SetText(0, "проверка..");
      display.SetShowText(0, true);
      display.SetColor(0, StatusColor::kBar, 0x008000);
      display.SetPos(0, 50);
    }
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  QApplication::processEvents();
  // One trip for the text and one paint for the first position; nothing after.
  EXPECT_EQ(display.RoundTrips(), 1);
  EXPECT_EQ(bar.GetWindowText(), QStringLiteral("проверка.."));
  EXPECT_EQ(bar.GetPos(), 50);
}

TEST(StatusDisplayTest, AttachedControlKeepsItsOwnStartingText) {
  CTextProgressCtrl bar;
  bar.SetWindowText(QStringLiteral("готов"));
  StatusDisplay display;
  display.Attach(0, &bar);
  // The control already holds this text, so no trip is made although the display itself was never
  // given one.
  display.SetText(0, "готов");
  EXPECT_EQ(display.RoundTrips(), 0);
  display.SetText(0, "");
  EXPECT_EQ(display.RoundTrips(), 1);
  EXPECT_EQ(bar.GetWindowText(), QString());
}

}  // namespace
}  // namespace velmora
