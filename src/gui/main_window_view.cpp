#include "gui/main_window_view.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QUrl>
#include <QVariant>
#include <algorithm>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "app/logo_link.h"
#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "gui/about_box.h"
#include "gui/artwork.h"
#include "gui/main_window_template.h"
#include "gui/translation.h"
#include "res/resource.h"
#include "res/texts.h"
#include "widgets/text_progress_ctrl.h"

namespace velmora {
namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The text a control was given, before translation (see QtWindowPort::GetText).
const char* const kSourceText = "sourceText";

const QKeySequence kRevealKeys(Qt::CTRL | Qt::Key_A);
const char* const kTemplateWidth = "templateWidth";

}  // namespace

MainWindowView::MainWindowView(QWidget* parent)
    : QDialog(parent), units_([this] {
        setFont(DialogFont());
        return font();
      }()) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(TrQ(txt::kMainCaption));
  setWindowIcon(WindowIcon());
  setFixedSize(units_.ToPixelsX(kMainWindowWidth), units_.ToPixelsY(kMainWindowHeight));
  // The logo reacts to the pointer wherever it moves over the window itself.
  setMouseTracking(true);
  BuildControls();

  auto* reveal = new QShortcut(kRevealKeys, this);
  reveal->setContext(Qt::WindowShortcut);
  connect(reveal, &QShortcut::activated, this, &MainWindowView::RevealService);

  // Linux window managers offer no way to add to the window menu, so the
  // about item lives in the window's context menu and on F1.
  about_action_ = new QAction(TrQ(txt::kAboutMenuItem), this);
  about_action_->setShortcut(QKeySequence(Qt::Key_F1));
  about_action_->setShortcutContext(Qt::WindowShortcut);
  addAction(about_action_);
  connect(about_action_, &QAction::triggered, this, &MainWindowView::ShowAboutBox);
}

MainWindowView::~MainWindowView() = default;

void MainWindowView::BuildControls() {
  data_group_ = new QButtonGroup(this);
  source_group_ = new QButtonGroup(this);
  QButtonGroup* current_group = nullptr;
  QWidget* previous_stop = nullptr;
  std::vector<QWidget*> frames;

  for (const ControlTemplate& t : MainWindowTemplate()) {
    QRect place = units_.ToPixels(t.x, t.y, t.width, t.height);
    QWidget* widget = nullptr;
    const QString text = TrQ(t.text);
    switch (t.kind) {
      case ControlKind::kRadio: {
        auto* radio = new QRadioButton(text, this);
        if (t.group_start) {
          current_group = t.id == IDC_RADIO_FULL_UPDATE ? data_group_ : source_group_;
        }
        current_group->addButton(radio, t.id);
        connect(radio, &QRadioButton::clicked, this, [this, id = t.id] { Dispatch(id); });
        widget = radio;
        break;
      }
      case ControlKind::kPushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(true);
        if (t.id == IDCANCEL) {
          connect(button, &QPushButton::clicked, this, &MainWindowView::reject);
        } else {
          connect(button, &QPushButton::clicked, this, [this, id = t.id] { Dispatch(id); });
        }
        widget = button;
        break;
      }
      case ControlKind::kGroupBox:
        widget = new QGroupBox(text, this);
        frames.push_back(widget);
        break;
      case ControlKind::kCellFrame: {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
        // A frame without a title draws its top line where the title's middle would be.
        place.setTop(place.top() + units_.BaseY() / 2);
        frames.push_back(frame);
        widget = frame;
        break;
      }
      case ControlKind::kLabel: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
      }
      case ControlKind::kPicture:
        logo_ = new QLabel(this);
        logo_->setScaledContents(true);
        widget = logo_;
        break;
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        widget = edit;
        break;
      }
      case ControlKind::kStatusBar:
        status_bar_ = new CTextProgressCtrl(this);
        widget = status_bar_;
        break;
      case ControlKind::kCheckBox:
        widget = new QCheckBox(text, this);
        break;
      case ControlKind::kDropList: {
        auto* list = new QComboBox(this);
        list->setEditable(false);
        // The template's height includes the dropped list; the closed box is one line high.
        place.setHeight(list->sizeHint().height());
        widget = list;
        break;
      }
    }
    widget->setGeometry(place);
    widget->setProperty(kTemplateWidth, place.width());
    if (!t.text.empty()) widget->setProperty(kSourceText, Text(t.text));
    if (const std::string_view name = AccessibleNameOf(t.id); !name.empty()) {
      widget->setAccessibleName(TrQ(name));
    }
    if (t.kind == ControlKind::kLabel || t.kind == ControlKind::kRadio ||
        t.kind == ControlKind::kCheckBox) {
      FitToText(widget);
    }
    if (t.hidden) widget->hide();
    if (t.id != kNoId) {
      widget->setObjectName(QStringLiteral("control%1").arg(t.id));
      controls_[t.id] = widget;
    }
    // Labels, frames and the picture let the pointer through to the window,
    // which follows it for the logo.
    const bool takes_focus = t.kind == ControlKind::kRadio || t.kind == ControlKind::kPushButton ||
                             t.kind == ControlKind::kEdit || t.kind == ControlKind::kCheckBox ||
                             t.kind == ControlKind::kDropList;
    if (!takes_focus) {
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget->setFocusPolicy(Qt::NoFocus);
    } else {
      widget->installEventFilter(this);
      if (previous_stop) QWidget::setTabOrder(previous_stop, widget);
      previous_stop = widget;
    }
  }
  // Frames sit behind the controls they surround.
  for (QWidget* frame : frames) frame->lower();
  SetLogoBitmap(IDB_LOGO);
}

QWidget* MainWindowView::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QButtonGroup* MainWindowView::RadioGroupOf(int id) const {
  for (QButtonGroup* group : {data_group_, source_group_}) {
    if (group->button(id)) return group;
  }
  return nullptr;
}

void MainWindowView::SetHandler(int id, std::function<void()> handler) {
  handlers_[id] = std::move(handler);
}

void MainWindowView::Dispatch(int id) {
  const auto it = handlers_.find(id);
  if (it != handlers_.end() && it->second) it->second();
}

void MainWindowView::RevealService() {
  if (window_) OnRevealService(*window_);
}

void MainWindowView::FitToText(QWidget* control) {
  // The stand-in font may draw a text wider than the template's font did:
  // the control grows to the right rather than cutting the text off.
  const QVariant template_width = control->property(kTemplateWidth);
  if (!template_width.isValid() || qobject_cast<QLineEdit*>(control) ||
      qobject_cast<QComboBox*>(control)) {
    return;
  }
  const int room = width() - control->x();
  const int wanted = std::max(template_width.toInt(), control->sizeHint().width());
  control->resize(std::min(wanted, std::max(room, template_width.toInt())), control->height());
}

void MainWindowView::SetLogoBitmap(int bitmap_id) {
  logo_lit_ = bitmap_id == IDB_LOGO_HOVER;
  logo_->setPixmap(QPixmap::fromImage(DrawLogo(logo_->size(), logo_lit_, devicePixelRatioF())));
}

void MainWindowView::ShowAboutBox() {
  AboutBox about(this);
  about.exec();
}

void MainWindowView::accept() {
  if (window_ && !MayCloseMainWindow(*window_)) return;
  // The window's OK: the controls' values go into the members, and the
  // window closes without clearing away the temporary files.
  if (window_) {
    window_->UpdateData(true);
    hide();
    CloseMainWindow(*window_, true);
  }
  QDialog::accept();
}

void MainWindowView::reject() {
  // Esc, "End" and the close box: not while a job writes to the device.
  if (window_ && !MayCloseMainWindow(*window_)) return;
  if (window_) {
    // Out of sight at once; the threads end (a job stopped before its first
    // write reaches its next block) before the files go.
    hide();
    CloseMainWindow(*window_, false);
  }
  QDialog::reject();
}

void MainWindowView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // A push button with the focus takes Enter itself; anywhere else Enter is the window's OK.
  if (enter && !qobject_cast<QPushButton*>(focusWidget())) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+A belongs to the window even where a control would take it for
  // "select all" (the file field): let the shortcut have it.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (QKeySequence(key->keyCombination()) == kRevealKeys) {
      event->ignore();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void MainWindowView::mouseMoveEvent(QMouseEvent* event) {
  if (!window_) return;
  const QPoint at = event->position().toPoint();
  switch (OnLogoMouseMove(*window_, at.x(), at.y())) {
    case LogoLook::kUnchanged:
      return;
    case LogoLook::kHover:
      setCursor(Qt::PointingHandCursor);
      if (!logo_lit_) SetLogoBitmap(IDB_LOGO_HOVER);
      break;
    case LogoLook::kNormal:
      setCursor(Qt::ArrowCursor);
      if (logo_lit_) SetLogoBitmap(IDB_LOGO);
      break;
  }
  QDialog::mouseMoveEvent(event);
}

void MainWindowView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    const std::string url =
        window_ ? LogoClickUrl(window_->settings, window_->Model(), at.x(), at.y()) : std::string();
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  }
  QDialog::mousePressEvent(event);
}

void MainWindowView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(about_action_);
  menu.exec(event->globalPos());
}

#ifdef Q_OS_WIN
void MainWindowView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (system_menu_ready_) return;
  system_menu_ready_ = true;
  HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
  if (!menu) return;
  const std::wstring item = TrQ(txt::kAboutMenuItem).toStdWString();
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, item.c_str());
}

bool MainWindowView::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
  const MSG* msg = static_cast<const MSG*>(message);
  if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == IDM_ABOUTBOX) {
    ShowAboutBox();
    *result = 0;
    return true;
  }
  return QDialog::nativeEvent(type, message, result);
}
#endif

}  // namespace velmora
