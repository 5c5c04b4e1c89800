// The program's pictures, drawn rather than loaded so that they stay sharp
// at any size: the window icon, the about-box icon and the logo with its
// lit variant for the pointer.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

namespace velmora {

QImage DrawWindowIcon(int size);                                        // icon 140
QImage DrawAboutIcon(int size);                                         // icon 128
QImage DrawLogo(QSize size, bool lit, qreal device_pixel_ratio = 1.0);  // bitmaps 150, 157
QIcon WindowIcon();
QIcon AboutIcon();

}  // namespace velmora
