// The main window on screen: the controls of template 102 at their places,
// with their ids. It holds no state of its own beyond what the controls
// show; events go to the window logic (src/app) or to the handler set for
// the control's id.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>

#include "gui/dialog_units.h"

class QAction;
class QButtonGroup;
class QLabel;

namespace velmora {

struct MainWindow;
class CTextProgressCtrl;

class MainWindowView : public QDialog {
  Q_OBJECT

 public:
  explicit MainWindowView(QWidget* parent = nullptr);
  ~MainWindowView() override;

  // The logic state behind the window (the logo mark, the service flag, the
  // values of the controls); set once, before the window is shown.
  void Bind(MainWindow* window) { window_ = window; }

  // The control with a template id; nullptr for an unknown id.
  QWidget* Control(int id) const;
  CTextProgressCtrl* StatusBar() const { return status_bar_; }
  // The radio group a radio button belongs to, or nullptr.
  QButtonGroup* RadioGroupOf(int id) const;
  const DialogUnits& Units() const { return units_; }

  // What a click on a button or radio button with this id does. The handlers
  // of the data radios, the source radios and every push button are set
  // here by whoever owns them.
  void SetHandler(int id, std::function<void()> handler);

  // The about item, offered in the context menu and on F1 (and in the system menu on Windows).
  QAction* AboutAction() const { return about_action_; }
  void ShowAboutBox();
  bool LogoLit() const { return logo_lit_; }
  // Widens a label or button text that the installed font draws wider than
  // its template place (never narrower than the template).
  void FitToText(QWidget* control);
  // Puts a logo picture (IDB_LOGO or IDB_LOGO_HOVER) into control 1029.
  void SetLogoBitmap(int bitmap_id);

 public Q_SLOTS:
  void accept() override;  // Enter outside a push button
  void reject() override;  // "End", Esc and the close box

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
#ifdef Q_OS_WIN
  void showEvent(QShowEvent* event) override;
  bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;
#endif

 private:
  void BuildControls();
  void Dispatch(int id);
  void RevealService();

  DialogUnits units_;
  MainWindow* window_ = nullptr;
  std::map<int, QWidget*> controls_;
  std::map<int, std::function<void()>> handlers_;
  QButtonGroup* data_group_ = nullptr;
  QButtonGroup* source_group_ = nullptr;
  CTextProgressCtrl* status_bar_ = nullptr;
  QLabel* logo_ = nullptr;
  bool logo_lit_ = false;
  QAction* about_action_ = nullptr;
#ifdef Q_OS_WIN
  bool system_menu_ready_ = false;
#endif
};

}  // namespace velmora
