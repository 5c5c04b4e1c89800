// The about box (template 100): icon, name and version, and an OK button.
#pragma once

#include <QDialog>

namespace velmora {

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace velmora
