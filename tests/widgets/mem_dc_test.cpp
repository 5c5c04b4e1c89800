/*
 * Checks the painting buffer that collects the drawing for an area and copies it to the target
 * when it goes out of scope. Small images serve as targets, and inner blocks end the buffer's life
 * so that pixels can be compared afterwards. A paged device gets no buffer, and an empty area
 * leaves the target unchanged.
 */
#include "widgets/mem_dc.h"

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QTemporaryDir>

namespace velmora {
namespace {

QImage Canvas(QColor fill) {
  QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

TEST(MemDcTest, TargetSeesNothingUntilTheBufferIsCopiedInOneStep) {
  QImage canvas = Canvas(Qt::white);
  const QImage before = canvas;
  {
    QPainter target(&canvas);
    // Declared after the painter, so it is destroyed first and can copy while the painter is still
    // active.
    CMemDc dc(target, canvas.rect());
    ASSERT_TRUE(dc.IsBuffering());
    dc->fillRect(canvas.rect(), Qt::blue);
    dc->fillRect(QRect(5, 5, 10, 10), Qt::red);
    EXPECT_EQ(canvas, before);  // no intermediate state reaches the target
  }
  EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::red));
  // The red square covers 5 to 14 in both directions, so 15 is blue again.
  EXPECT_EQ(canvas.pixelColor(14, 14), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(15, 15), QColor(Qt::blue));
}

TEST(MemDcTest, PartialRepaintBuffersAndCopiesOnlyItsArea) {
  QImage canvas = Canvas(Qt::white);
  const QRect area(10, 8, 12, 6);
  {
    QPainter target(&canvas);
    CMemDc dc(target, area);
    EXPECT_EQ(dc.Rect(), area);
    // Drawn in the target's coordinates, over more than the area.
    dc->fillRect(canvas.rect(), Qt::green);
    dc->fillRect(QRect(10, 8, 1, 1), Qt::red);
  }
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const QColor expected = x == 10 && y == 8     ? QColor(Qt::red)
                              : area.contains(x, y) ? QColor(Qt::green)
                                                    : QColor(Qt::white);
      ASSERT_EQ(canvas.pixelColor(x, y), expected) << x << "," << y;
    }
  }
}

TEST(MemDcTest, EmptyAreaDrawsNothing) {
  QImage canvas = Canvas(Qt::white);
  const QImage before = canvas;
  {
    QPainter target(&canvas);
    CMemDc dc(target, QRect());
    // Drawing must be possible even when there is nothing to buffer.
    dc->fillRect(canvas.rect(), Qt::black);
  }
  EXPECT_EQ(canvas, before);
}

TEST(MemDcTest, PagedDeviceIsDrawnStraightThrough) {
  // Declared first so that the folder outlives the writer whose file is in it.
  QTemporaryDir dir;
  QPdfWriter pdf(dir.filePath(QStringLiteral("page.pdf")));
  QPainter target(&pdf);
  CMemDc dc(target, QRect(0, 0, 100, 100));
  EXPECT_FALSE(dc.IsBuffering());
  EXPECT_EQ(&dc.painter(), &target);
}

}  // namespace
}  // namespace velmora
