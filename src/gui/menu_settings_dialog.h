// The menu settings dialog (template 132, CParameterDlg): 45 drop-down lists,
// one per byte of the device's menu settings block, in the groups of the
// device's own menu. The lists, their rules and what the buttons do live in
// MenuDialogModel; this class is only their view.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "device/device_identity.h"
#include "menu/menu_dialog_model.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace velmora {

// Tooltips wrap at this width and stay up this long.
inline constexpr int kMenuTooltipWidth = 300;
inline constexpr int kMenuTooltipMilliseconds = 20000;

// Runs the dialog modally for the identified device over "Parameters.ini" of
// the folder; the lists' values when it was closed with OK (the file then
// holds them too, unless it could not be written), nothing when cancelled.
std::optional<std::array<std::uint8_t, kMenuSettingCount>> RunMenuSettingsDialog(
    QWidget* parent, const DeviceIdentity& identity, const std::string& folder);

class CParameterDlg : public QDialog {
  Q_OBJECT

 public:
  CParameterDlg(const DeviceIdentity& identity, std::string folder, QWidget* parent = nullptr);

  // The values of the lists, as OK takes them.
  std::array<std::uint8_t, kMenuSettingCount> Values() const { return model_.BuildSendBlock(); }

  QComboBox* List(int byte) const { return lists_.at(static_cast<std::size_t>(byte)); }
  QLabel* Label(int byte) const { return labels_.at(static_cast<std::size_t>(byte)); }
  // Buttons by control id: 1 OK, 2 "Отменить", 1011 "Сохранить", 1012 "По умолч".
  QPushButton* Button(int id) const;
  // A byte's tooltip as it is shown: wrapped into lines of at most 300 pixels.
  QString TooltipText(int byte) const;

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  void AddListRow(QGridLayout* grid, int row, int byte);
  void ShowModel();
  void OnSave();
  void OnDefaults();
  void ReportFileFailure();

  DeviceIdentity identity_;
  MenuDialogModel model_;
  std::array<QComboBox*, kMenuSettingCount> lists_{};
  std::array<QLabel*, kMenuSettingCount> labels_{};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* defaults_ = nullptr;
};

// Breaks text at blanks into lines no wider than `width` pixels in the
// tooltip font; a single word wider than that stands on a line of its own.
QString WrapToWidth(const QString& text, int width);

}  // namespace velmora
