/*
 * Paints the icons and the logo with QPainter into transparent images. DrawIcon serves both icons,
 * which differ only in their colours, and IconOf calls one of the public draw functions once per
 * size to fill a QIcon. DrawLogo makes a wide banner with the same emblem at its left, then the
 * name and an underline. PaintEmblem changes the painter's pen and brush and does not put them
 * back, so its callers paint their background first and set their own pen afterwards.
 */
#include "gui/artwork.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>

namespace velmora {
namespace {

const QColor kNavy(0x12, 0x2B, 0x4F);
const QColor kBlue(0x1F, 0x5F, 0xA8);
const QColor kAmber(0xFF, 0xB3, 0x1A);
const QColor kGreen(0x2E, 0x9E, 0x4F);

// A detector seen from the front: a "V" whose arms send out radar waves.
void PaintEmblem(QPainter& p, const QRectF& box, const QColor& waves) {
  // The emblem is a square on the shorter side, centred in the box: a 40 by 20 box gives s = 20
  // and starts 10 in from the left.
  const qreal s = std::min(box.width(), box.height());
  const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
  auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };

  QPainterPath v;
  v.moveTo(at(0.16, 0.24));
  v.lineTo(at(0.36, 0.24));
  v.lineTo(at(0.50, 0.60));
  v.lineTo(at(0.64, 0.24));
  v.lineTo(at(0.84, 0.24));
  v.lineTo(at(0.58, 0.84));
  v.lineTo(at(0.42, 0.84));
  v.closeSubpath();
  p.fillPath(v, Qt::white);

  // The floor keeps the waves visible in small icons: at size 16, s is 15 and 6% of it only 0.9,
  // so the pen is 1 wide.
  QPen pen(waves, std::max<qreal>(1.0, s * 0.06), Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 2; ++i) {
    const qreal r = s * (0.10 + 0.09 * i);
    const QPointF c = at(0.50, 0.16);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so this
    // runs from 30 to 150 degrees, over the top of the centre.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
  }
}

QImage DrawIcon(int size, const QColor& top, const QColor& bottom, const QColor& waves) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; without this the corners outside the rounded rectangle
  // would show them.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, size);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, size * 0.18, size * 0.18);
  PaintEmblem(p, box, waves);
  return image;
}

// Each size is drawn afresh instead of being scaled from one picture. QPixmap needs a running
// QGuiApplication, so icons can be made only after that exists.
QIcon IconOf(QImage (*draw)(int)) {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(draw(size)));
  return icon;
}

}  // namespace

QImage DrawWindowIcon(int size) { return DrawIcon(size, kBlue, kNavy, kAmber); }

QImage DrawAboutIcon(int size) { return DrawIcon(size, kGreen, kNavy, Qt::white); }

QImage DrawLogo(QSize size, bool lit, qreal device_pixel_ratio) {
  // The buffer is in device pixels, while the ratio set on the next line lets all later drawing
  // use logical ones: 200 by 40 at ratio 2 gives 400 by 80 pixels, still painted as 200 by 40. The
  // ratio has to be set before the painter opens.
  QImage image(size * device_pixel_ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(device_pixel_ratio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, size.width(), size.height());

  QLinearGradient fill(0, 0, 0, box.height());
  fill.setColorAt(0, lit ? kBlue.lighter(125) : kBlue);
  fill.setColorAt(1, kNavy);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, box.height() * 0.2, box.height() * 0.2);

  const QColor accent = lit ? kAmber : kAmber.darker(130);
  PaintEmblem(p, QRectF(box.height() * 0.15, 0, box.height(), box.height()), accent);

  const QString name = QStringLiteral("VELMORA");
  QFont font;
  font.setFamilies(QStringList{QString("DejaVu Sans"), QString("Arial")});
  font.setBold(true);
  font.setPixelSize(std::max(6, static_cast<int>(box.height() * 0.52)));
  font.setLetterSpacing(QFont::PercentageSpacing, 112);
  // The name starts right of the emblem's square, which ends at 1.15 heights, and leaves a tenth
  // of the height free at the right: for 200 by 40 it spans 52 to 196.
  const QRectF text_box(box.height() * 1.3, 0, box.width() - box.height() * 1.4, box.height());
  // A picture wider than it is tall has room for the name at the height's
  // size; a squatter one (the settings dialog's) gets a smaller name rather
  // than one cut off at the edge.
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(name) > text_box.width()) {
    // Each pass measures again with the smaller font; the stop at 6 ends the loop even when the
    // box has no width at all.
    font.setPixelSize(font.pixelSize() - 1);
  }
  p.setFont(font);
  p.setPen(lit ? QColor(Qt::white) : QColor(0xE6, 0xEC, 0xF5));
  p.drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft, name);

  // An underline that lights up with the pointer.
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawRect(QRectF(text_box.left(), box.height() * 0.80, text_box.width() * 0.94,
                    std::max<qreal>(1.0, box.height() * 0.06)));
  return image;
}

QIcon WindowIcon() { return IconOf(&DrawWindowIcon); }
QIcon AboutIcon() { return IconOf(&DrawAboutIcon); }

}  // namespace velmora
