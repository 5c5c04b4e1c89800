/*
 * Measures a font once, in the DialogUnits constructor, and scales template coordinates by the two
 * base sizes kept from that.
 */
#include "gui/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace velmora {
namespace {

// Rounded a * b / c, as the window system rounds its unit conversions.
int MulDiv(int a, int b, int c) {
  // Adding half the divisor rounds halves up for values from zero: 10 * 7 / 4 is 17.5 and gives
  // 144 / 8 = 18. The wide type keeps the product from overflowing.
  return static_cast<int>((static_cast<long long>(a) * b * 2 + c) / (2 * c));
}

}  // namespace

QFont DialogFont() {
  QFont font;
  font.setFamilies(QStringList{QString("MS Shell Dlg 2"), QString("Tahoma"), QString("DejaVu Sans"),
                               QString("Liberation Sans"), QString("NanumGothic")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 Latin letters, rounded.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Dividing by 26 gives twice the average, which is then halved with rounding: 390 pixels give
  // 15, then 8.
  base_x_ = std::max(1, (letters / 26 + 1) / 2);
  base_y_ = std::max(1, metrics.height());
}

int DialogUnits::ToPixelsX(int units) const { return MulDiv(units, base_x_, 4); }
int DialogUnits::ToPixelsY(int units) const { return MulDiv(units, base_y_, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

}  // namespace velmora
