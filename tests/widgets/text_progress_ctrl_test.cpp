#include "widgets/text_progress_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace velmora {
namespace {

// Colours chosen so that each can be told from the others channel by channel,
// even where the text is antialiased into its background.
constexpr std::uint32_t kBlack = 0x000000;  // bar
constexpr std::uint32_t kWhite = 0xFFFFFF;  // bar back
constexpr std::uint32_t kRed = 0x0000FF;    // text on bar
constexpr std::uint32_t kBlue = 0xFF0000;   // text on back

class TextProgressCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar_.resize(200, 30);
    bar_.SetBarColor(kBlack);
    bar_.SetBarBackColor(kWhite);
    bar_.SetTextColorOnBar(kRed);
    bar_.SetTextColorOnBack(kBlue);
  }
  QImage Picture() { return bar_.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  void ShowAndWait() {
    bar_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar_));
  }

  CTextProgressCtrl bar_;
};

// Over the filled part every pixel mixes black and red only; over the rest,
// white and blue only. `reds` and `blues` count the pixels that are clearly text.
struct Halves {
  bool left_clean = true, right_clean = true;
  int reds = 0, blues = 0, left_blues = 0, right_reds = 0;
};

Halves Inspect(const QImage& image, int edge) {
  Halves h;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (x < edge) {
        if (c.green() != 0 || c.blue() != 0) h.left_clean = false;
        if (c.red() > 200) ++h.reds;
        if (c.blue() > 200 && c.red() < 60) ++h.left_blues;
      } else {
        if (c.blue() != 255 || c.red() != c.green()) h.right_clean = false;
        if (c.red() < 60) ++h.blues;
        if (c.red() > 200 && c.blue() < 60) ++h.right_reds;
      }
    }
  }
  return h;
}

TEST_F(TextProgressCtrlTest, HalfwayFillsHalfAndSplitsTheTextColoursAtTheEdge) {
  bar_.SetPos(50);
  const QImage image = Picture();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(99, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(100, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(199, 29), QColor(Qt::white));
  const Halves h = Inspect(image, 100);
  EXPECT_TRUE(h.left_clean);
  EXPECT_TRUE(h.right_clean);
  // "50%" straddles the centre, so both colours are drawn.
  EXPECT_GT(h.reds, 10);
  EXPECT_GT(h.blues, 10);
}

TEST_F(TextProgressCtrlTest, EmptyAndFullBarsDrawThePercentInOneColour) {
  bar_.SetPos(0);
  Halves h = Inspect(Picture(), 0);
  EXPECT_TRUE(h.right_clean);
  EXPECT_GT(h.blues, 10);

  bar_.SetPos(100);
  h = Inspect(Picture(), 200);
  EXPECT_TRUE(h.left_clean);
  EXPECT_GT(h.reds, 10);

  // Past the end the bar stays full and the percentage goes on counting.
  const QImage full = Picture();
  bar_.SetPos(150);
  const QImage over = Picture();
  EXPECT_TRUE(Inspect(over, 200).left_clean);
  EXPECT_NE(over, full);
}

TEST_F(TextProgressCtrlTest, TextReplacesThePercentageUntilItIsEmptiedAgain) {
  bar_.SetPos(50);
  const QImage percent = Picture();
  bar_.SetWindowText(QStringLiteral("готов"));
  const QImage ready = Picture();
  EXPECT_NE(ready, percent);
  EXPECT_EQ(bar_.GetWindowText(), QStringLiteral("готов"));
  bar_.SetWindowText(QString());
  EXPECT_EQ(Picture(), percent);

  bar_.SetWindowText(QStringLiteral("готов"));
  bar_.SetShowText(false);
  const Halves h = Inspect(Picture(), 100);
  EXPECT_EQ(h.reds + h.blues, 0);
}

TEST_F(TextProgressCtrlTest, ColoursShowAtTheNextRepaint) {
  bar_.SetPos(50);
  const int invalidations = bar_.InvalidateCount();
  bar_.SetBarColor(0x00FF00);
  EXPECT_EQ(bar_.InvalidateCount(), invalidations);
  EXPECT_EQ(Picture().pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(TextProgressCtrlTest, GetWindowTextCopiesWhatFitsWithATerminator) {
  bar_.SetWindowText(QStringLiteral("готов"));
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(bar_.GetWindowText(std::span(buffer, 4)), 3);
  EXPECT_EQ(std::u16string(buffer), u"гот");
  EXPECT_EQ(bar_.GetWindowText(std::span(buffer, 8)), 5);
  EXPECT_EQ(std::u16string(buffer), u"готов");
  EXPECT_EQ(bar_.GetWindowText(std::span<char16_t>()), 0);
}

TEST_F(TextProgressCtrlTest, RepaintsOnlyWhenTheFilledWidthChangesByAPixel) {
  bar_.resize(50, 30);
  ShowAndWait();
  QApplication::processEvents();
  int paints = bar_.PaintCount();

  EXPECT_EQ(bar_.SetPos(2), 0);  // 1 pixel: the first measure always repaints
  EXPECT_EQ(bar_.PaintCount(), ++paints);
  EXPECT_EQ(bar_.SetPos(2), 2);  // same position
  EXPECT_EQ(bar_.SetPos(3), 2);  // 1.5 pixels: still 1
  EXPECT_EQ(bar_.PaintCount(), paints);
  EXPECT_EQ(bar_.GetPos(), 3);
  EXPECT_EQ(bar_.SetPos(4), 3);  // 2 pixels
  EXPECT_EQ(bar_.PaintCount(), ++paints);

  bar_.resize(60, 30);
  QApplication::processEvents();
  paints = bar_.PaintCount();
  bar_.SetPos(4);  // 2.4 pixels, as wide as before, but the size has changed
  EXPECT_EQ(bar_.PaintCount(), paints + 1);
}

TEST_F(TextProgressCtrlTest, SameTextOrFlagTwiceInvalidatesOnce) {
  const int start = bar_.InvalidateCount();
  EXPECT_TRUE(bar_.SetWindowText(QStringLiteral("готов")));
  EXPECT_TRUE(bar_.SetWindowText(QStringLiteral("готов")));
  EXPECT_EQ(bar_.InvalidateCount(), start + 1);
  bar_.SetWindowText(QString());
  bar_.SetWindowText(QStringLiteral(""));
  EXPECT_EQ(bar_.InvalidateCount(), start + 2);
  bar_.SetShowText(true);  // already on
  EXPECT_EQ(bar_.InvalidateCount(), start + 2);
  bar_.SetShowText(false);
  bar_.SetShowText(false);
  EXPECT_EQ(bar_.InvalidateCount(), start + 3);
}

// A worker moving the bar never waits for the UI thread, however busy that
// thread is: it queues one repaint, and that repaint draws the newest position.
TEST_F(TextProgressCtrlTest, WorkerNeverWaitsAndOneRepaintShowsTheNewestPosition) {
  ShowAndWait();
  QApplication::processEvents();
  const int paints_before = bar_.PaintCount();
  // The UI thread serves no events while the worker runs.
  auto worker = std::async(std::launch::async, [this] {
    for (int position = 1; position <= 100; ++position) bar_.SetPos(position);
  });
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the worker waited for the UI thread";
  EXPECT_EQ(bar_.RepaintsPosted(), 1);
  EXPECT_EQ(bar_.PaintCount(), paints_before);

  QApplication::processEvents();
  EXPECT_EQ(bar_.PaintCount(), paints_before + 1);
  const QImage image = Picture();
  EXPECT_EQ(image.pixelColor(199, 0), QColor(Qt::black));  // 100 %: filled to the end

  // Once painted, the next move posts again.
  std::thread([this] { bar_.SetPos(10); }).join();
  EXPECT_EQ(bar_.RepaintsPosted(), 2);
  QApplication::processEvents();
  EXPECT_EQ(Picture().pixelColor(40, 0), QColor(Qt::white));
}

// A worker that moves the bar by a pixel at every step wakes the UI thread
// at most once per repaint interval, and the last position it reached is drawn.
TEST_F(TextProgressCtrlTest, AWorkerMovingTheBarWakesTheWindowAtMostOnceAnInterval) {
  ShowAndWait();
  QApplication::processEvents();
  const int posted_before = bar_.RepaintsPosted();
  const int paints_before = bar_.PaintCount();
  std::atomic<bool> done{false};
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] {
    // 0..100 over the 200-pixel bar, back and forth: every step moves a pixel.
    for (int step = 0; step < 3000; ++step) {
      bar_.SetPos(step / 100 % 2 ? 100 - step % 100 : step % 100);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    bar_.SetPos(37);
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  const auto intervals =
      (std::chrono::steady_clock::now() - started) / CTextProgressCtrl::kRepaintInterval;
  const int posted = bar_.RepaintsPosted() - posted_before;
  EXPECT_GE(posted, 2);
  EXPECT_LE(posted, intervals + 2) << "over " << intervals << " intervals";
  // Within an interval the last position is on screen.
  const auto settle = std::chrono::steady_clock::now() + 5 * CTextProgressCtrl::kRepaintInterval;
  while (std::chrono::steady_clock::now() < settle) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_GT(bar_.PaintCount(), paints_before);
  EXPECT_EQ(bar_.GetPos(), 37);
  const QImage image = Picture();
  EXPECT_EQ(image.pixelColor(70, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(78, 0), QColor(Qt::white));
}

}  // namespace
}  // namespace velmora
