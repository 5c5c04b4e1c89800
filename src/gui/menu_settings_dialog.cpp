/*
 * Shows the model's lists as rows of a label and a combo box, and passes the user's choices back
 * to the model. The constructor lays out the rows through AddListRow, which files every list and
 * label under its byte index; OnInitDialog then loads the model and ShowModel copies entries,
 * selection and enabled state into the widgets. Choices go straight to model_.Select, while the
 * buttons ask the model to write the file. The rows must exist before OnInitDialog runs, because
 * it and ShowModel index the widgets without a null check.
 */
#include "gui/menu_settings_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/menu_controls.h"
#include "gui/artwork.h"
#include "gui/dialog_units.h"
#include "gui/translation.h"
#include "menu/settings_file.h"
#include "res/accessible_names.h"
#include "res/menu_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

// Every text of the dialog, in the chosen language.
QString Q(std::string_view text) { return TrQ(text); }

// The picture beside the language list (bitmap 150), in pixels.
constexpr QSize kPictureSize(150, 48);

// The areas of the template, each a column of label/list rows.
constexpr int kTopLeft[] = {0};
// These numbers are byte indexes into the settings block, and their order is the row order on
// screen. Together with kTopLeft the arrays name each byte from 0 to 44 exactly once (1 + 8 + 6 +
// 6 + 9 + 13 + 2 = 45). A byte left out would leave a null list for ShowModel to dereference; a
// byte named twice would leave its first combo box unfilled.
constexpr int kRadarGroup[] = {1, 2, 3, 4, 5, 6, 31, 32};
constexpr int kDisplayGroup[] = {33, 34, 35, 36, 37, 38};
constexpr int kSmartGpsGroup[] = {7, 39, 8, 9, 10, 11};
constexpr int kFilterGroup[] = {12, 13, 14, 15, 40, 16, 17, 41, 42};
constexpr int kDatabaseGroup[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
constexpr int kAlertGroup[] = {43, 44};

}  // namespace

// Fills each line greedily: with a width of 300, a line of 280 pixels that would reach 310 with
// the next word is closed and the word starts a new one. Runs of blanks shrink to one, and text
// without words gives an empty string.
QString WrapToWidth(const QString& text, int width) {
  const QFontMetrics metrics(QToolTip::font());
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // The check for an empty line lets an overlong word start a line without an empty one being
    // stored before it.
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
      lines << line;
      line = word;
    } else {
      line = candidate;
    }
  }
  // The last line is still in hand when the words run out.
  if (!line.isEmpty()) lines << line;
  return lines.join(QLatin1Char('\n'));
}

std::optional<std::array<std::uint8_t, kMenuSettingCount>> RunMenuSettingsDialog(
    QWidget* parent, const DeviceIdentity& identity, const std::string& folder) {
  CParameterDlg dialog(identity, folder, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The dialog is closed but still exists here, so its model can build the block.
  return dialog.Values();
}

CParameterDlg::CParameterDlg(const DeviceIdentity& identity, std::string folder, QWidget* parent)
    : QDialog(parent), identity_(identity), model_(std::move(folder)) {
  setObjectName(QStringLiteral("dialog%1").arg(IDD_MENU_SETTINGS));
  // The template's font is "MS Shell Dlg" 8; the program's dialog font stands in for it.
  QFont font = DialogFont();
  font.setPointSize(8);
  setFont(font);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture%1").arg(IDC_MENU_PICTURE));
  picture->setPixmap(QPixmap::fromImage(DrawLogo(kPictureSize, false, devicePixelRatioF())));
  picture->setAccessibleName(Q(txt::kNameMenuPicture));
  auto* top_left = new QGridLayout;
  for (int row = 0; row < static_cast<int>(std::size(kTopLeft)); ++row) {
    AddListRow(top_left, row, kTopLeft[row]);
  }

  // Takes a half-open range of bytes and uses the distance from its start as the row: in
  // kSmartGpsGroup byte 39 stands second and so lands in row 1. An empty caption gives a box
  // without a title.
  auto add_group = [&](QVBoxLayout* column, std::string_view caption, const int* first,
                       const int* last) {
    auto* box = new QGroupBox(Q(caption), this);
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    for (const int* byte = first; byte != last; ++byte) {
      AddListRow(grid, static_cast<int>(byte - first), *byte);
    }
    column->addWidget(box);
  };

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(picture);
  left->addLayout(top_left);
  add_group(left, txt::kMenuGroupRadar, std::begin(kRadarGroup), std::end(kRadarGroup));
  add_group(left, {}, std::begin(kDisplayGroup), std::end(kDisplayGroup));
  left->addStretch();
  auto* middle = new QVBoxLayout;
  add_group(middle, txt::kMenuGroupSmartGps, std::begin(kSmartGpsGroup), std::end(kSmartGpsGroup));
  add_group(middle, txt::kMenuGroupFilters, std::begin(kFilterGroup), std::end(kFilterGroup));
  middle->addStretch();
  auto* right = new QVBoxLayout;
  add_group(right, txt::kMenuGroupDatabases, std::begin(kDatabaseGroup), std::end(kDatabaseGroup));
  add_group(right, {}, std::begin(kAlertGroup), std::end(kAlertGroup));
  right->addStretch();
  columns->addLayout(left);
  columns->addLayout(middle);
  columns->addLayout(right);

  auto make_button = [this](std::string_view text, int id) {
    auto* button = new QPushButton(Q(text), this);
    button->setObjectName(QStringLiteral("button%1").arg(id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and one with the focus
    // would take over as the default. Switching this off leaves OK as the default button.
    button->setAutoDefault(false);
    return button;
  };
  save_ = make_button(txt::kMenuButtonSave, IDC_MENU_SAVE);
  defaults_ = make_button(txt::kMenuButtonDefaults, IDC_MENU_DEFAULTS);
  ok_ = make_button(txt::kMenuButtonOk, IDOK);
  ok_->setDefault(true);
  cancel_ = make_button(txt::kMenuButtonCancel, IDCANCEL);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save_);
  buttons->addWidget(defaults_);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  connect(save_, &QPushButton::clicked, this, &CParameterDlg::OnSave);
  connect(defaults_, &QPushButton::clicked, this, &CParameterDlg::OnDefaults);
  connect(ok_, &QPushButton::clicked, this, &CParameterDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CParameterDlg::reject);

  auto* root = new QVBoxLayout(this);
  root->addLayout(columns);
  root->addLayout(buttons);

  // Comes last because it fills the lists and labels created above.
  OnInitDialog();
}

void CParameterDlg::AddListRow(QGridLayout* grid, int row, int byte) {
  const MenuControls ids = MenuControlsOf(byte);
  auto* label = new QLabel(Q(MenuLabel(byte)), this);
  // A label without an id of its own is named after its list, so that it can still be told apart.
  label->setObjectName(ids.label ? QStringLiteral("label%1").arg(ids.label)
                                 : QStringLiteral("labelOfList%1").arg(ids.list));
  auto* list = new QComboBox(this);
  list->setObjectName(QStringLiteral("list%1").arg(ids.list));
  list->setEditable(false);
  label->setBuddy(list);
  // A list is called by its label, without the padding some labels carry.
  list->setAccessibleName(label->text().trimmed());
  grid->addWidget(label, row, 0);
  grid->addWidget(list, row, 1);
  lists_[byte] = list;
  labels_[byte] = label;
  // The activated signal reports only choices made by the user. ShowModel can therefore clear,
  // fill and select without its intermediate positions being written back to the model.
  connect(list, qOverload<int>(&QComboBox::activated), this,
          [this, byte](int position) { model_.Select(byte, position); });
}

void CParameterDlg::OnInitDialog() {
  setWindowIcon(WindowIcon());
  // The model must be loaded before ShowModel reads its lists.
  model_.OnInitDialog(identity_.nModel, identity_.abFwVersion);
  setWindowTitle(Q(txt::kMenuCaption));
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    const std::string_view tip = MenuTooltip(byte);
    if (tip.empty()) continue;
    lists_[byte]->setToolTip(Q(tip));
    // Only lists with a tip are filtered; eventFilter replaces the plain tip set here with the
    // wrapped one.
    lists_[byte]->installEventFilter(this);
  }
  ShowModel();
}

void CParameterDlg::ShowModel() {
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    const MenuList& list = model_.List(byte);
    QComboBox* combo = lists_[byte];
    // Entries are refilled only when their number differs, so this relies on a list's length
    // changing whenever its texts do. Selection and enabled state are copied on every call.
    if (combo->count() != static_cast<int>(list.entries.size())) {
      combo->clear();
      for (const std::string& entry : list.entries) combo->addItem(Q(entry));
    }
    combo->setCurrentIndex(list.selection);
    combo->setEnabled(list.enabled);
    labels_[byte]->setEnabled(list.enabled);
  }
}

QPushButton* CParameterDlg::Button(int id) const {
  switch (id) {
    case IDOK:
      return ok_;
    case IDCANCEL:
      return cancel_;
    case IDC_MENU_SAVE:
      return save_;
    case IDC_MENU_DEFAULTS:
      return defaults_;
    default:
      return nullptr;
  }
}

QString CParameterDlg::TooltipText(int byte) const {
  // Translation comes before wrapping, so the breaks fit the words that are shown.
  return WrapToWidth(Q(MenuTooltip(byte)), kMenuTooltipWidth);
}

bool CParameterDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    for (int byte = 0; byte < kMenuSettingCount; ++byte) {
      if (watched != lists_[byte]) continue;
      const auto* help = static_cast<QHelpEvent*>(event);
      QToolTip::showText(help->globalPos(), TooltipText(byte), lists_[byte], QRect(),
                         kMenuTooltipMilliseconds);
      // Reporting the event as handled keeps Qt from showing the unwrapped tip as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CParameterDlg::accept() {
  // The caller compares the send block with what the device holds and checks
  // the file before it starts a job; a failed write is reported there.
  (void)model_.OnOk();
  QDialog::accept();
}

void CParameterDlg::OnSave() {
  if (!model_.SaveLists()) ReportFileFailure();
}

void CParameterDlg::OnDefaults() {
  const bool written = model_.OnDefaults();
  // The widgets follow the model even when writing failed, and before the warning, which blocks
  // until it is closed.
  ShowModel();
  if (!written) ReportFileFailure();
}

void CParameterDlg::ReportFileFailure() {
  QMessageBox::warning(this, Q(txt::kErrorCaption),
                       Q(txt::kMenuFileWriteFailed) + QLatin1Char('\n') +
                           QString::fromStdString(SettingsFilePath(model_.Folder())));
}

}  // namespace velmora
