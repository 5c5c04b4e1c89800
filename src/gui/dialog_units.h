// Window templates give places and sizes in dialog units: a quarter of the
// dialog font's average character width across, an eighth of its height
// down. Converting with the font's own base units keeps the layout in
// proportion with whatever font stands in for the template's.
#pragma once

#include <QFont>
#include <QRect>

namespace velmora {

// The templates' font, "MS Shell Dlg" 9 pt, or the nearest font installed.
QFont DialogFont();

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int BaseX() const { return base_x_; }
  int BaseY() const { return base_y_; }
  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  QRect ToPixels(int x, int y, int width, int height) const;

 private:
  int base_x_;
  int base_y_;
};

}  // namespace velmora
