/*
 * Lays out a fixed-size dialog in its constructor: positions in dialog units become pixels through
 * the dialog's font, and the OK button ends it through QDialog::accept.
 */
#include "gui/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "gui/artwork.h"
#include "gui/dialog_units.h"
#include "gui/translation.h"
#include "res/accessible_names.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

constexpr int kWidth = 170;
constexpr int kHeight = 62;
constexpr int kIconPixels = 32;  // the system's icon size

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  // Set before the units are built, because they take font(); in the other order the layout would
  // be scaled for a different font.
  setFont(DialogFont());
  const DialogUnits units(font());
  // CustomizeWindowHint turns off the default title bar hints, so only the title, system menu and
  // close button are asked for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(TrQ(txt::kAboutCaption));
  setFixedSize(units.ToPixelsX(kWidth), units.ToPixelsY(kHeight));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("control%1").arg(IDR_ABOUT_ICON));
  // Only the corner is used, hence the zero size; the icon stays 32 pixels square whatever the
  // font.
  const QRect icon_place = units.ToPixels(14, 14, 0, 0);
  icon->setGeometry(icon_place.x(), icon_place.y(), kIconPixels, kIconPixels);
  icon->setPixmap(AboutIcon().pixmap(kIconPixels, kIconPixels));
  icon->setAccessibleName(TrQ(txt::kNameAboutIcon));

  auto* name = new QLabel(TrQ(txt::kAboutVersion), this);
  name->setTextFormat(Qt::PlainText);  // no prefix processing
  name->setGeometry(units.ToPixels(42, 14, 114, 8));
  auto* second = new QLabel(TrQ(txt::kAboutCopyright), this);
  second->setTextFormat(Qt::PlainText);
  second->setGeometry(units.ToPixels(42, 26, 114, 8));

  auto* ok = new QPushButton(TrQ(txt::kAboutOk), this);
  ok->setObjectName(QStringLiteral("control%1").arg(IDOK));
  ok->setGeometry(units.ToPixels(113, 41, 50, 14));
  ok->setDefault(true);
  ok->setFocus();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace velmora
