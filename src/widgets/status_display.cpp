#include "widgets/status_display.h"

#include "platform/language.h"
#include "widgets/ui_thread.h"

namespace velmora {
namespace {

bool ValidElement(int element) { return element >= 0 && element < kStatusElements; }

void ApplyColor(CTextProgressCtrl& control, StatusColor which, std::uint32_t colorref) {
  switch (which) {
    case StatusColor::kBar:
      control.SetBarColor(colorref);
      break;
    case StatusColor::kBarBack:
      control.SetBarBackColor(colorref);
      break;
    case StatusColor::kTextOnBar:
      control.SetTextColorOnBar(colorref);
      break;
    case StatusColor::kTextOnBack:
      control.SetTextColorOnBack(colorref);
      break;
  }
}

}  // namespace

void StatusDisplay::Attach(int element, CTextProgressCtrl* control) {
  if (!ValidElement(element)) return;
  std::lock_guard lock(mutex_);
  Element& e = elements_[element];
  e.control = control;
  if (!control) return;
  e.text = control->GetWindowText();
  e.show_text = control->GetShowText();
}

CTextProgressCtrl* StatusDisplay::Control(int element) const {
  std::lock_guard lock(mutex_);
  return elements_[element].control.data();
}

bool StatusDisplay::HasWindow(int element) const {
  return ValidElement(element) && Control(element) != nullptr;
}

int StatusDisplay::SetPos(int element, int position) {
  if (!ValidElement(element)) return -1;
  CTextProgressCtrl* control = Control(element);
  if (!control) return -1;
  // The control decides on the caller's thread whether the bar moves by a pixel.
  return control->SetPos(position);
}

void StatusDisplay::Sync(int element) {
  CTextProgressCtrl* control = Control(element);
  if (!control) return;
  {
    std::lock_guard lock(mutex_);
    ++round_trips_;
  }
  // The UI thread applies the latest state rather than the caller's copy, so
  // two threads racing on the display still leave it showing the last word.
  // Another thread does not wait for it: Text() answers from the state here.
  const auto apply = [this, element, control] {
    QString text;
    bool show;
    {
      std::lock_guard lock(mutex_);
      text = elements_[element].text;
      show = elements_[element].show_text;
    }
    // Kept as given (Text() answers with it), shown in the chosen language.
    const std::string given = text.toStdString();
    const std::string_view shown = Tr(given);
    control->SetWindowText(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
    control->SetShowText(show);
  };
  if (OnThreadOf(control)) {
    apply();
  } else {
    QMetaObject::invokeMethod(control, apply, Qt::QueuedConnection);
  }
}

void StatusDisplay::SetText(int element, std::string_view utf8) {
  if (!ValidElement(element)) return;
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  {
    std::lock_guard lock(mutex_);
    Element& e = elements_[element];
    if (e.text == text) return;
    e.text = text;
    if (!e.control) return;
  }
  Sync(element);
}

std::string StatusDisplay::Text(int element) const {
  if (!ValidElement(element)) return {};
  std::lock_guard lock(mutex_);
  return elements_[element].text.toStdString();
}

void StatusDisplay::SetShowText(int element, bool show) {
  if (!ValidElement(element)) return;
  {
    std::lock_guard lock(mutex_);
    Element& e = elements_[element];
    if (e.show_text == show) return;
    e.show_text = show;
    if (!e.control) return;
  }
  Sync(element);
}

void StatusDisplay::SetColor(int element, StatusColor which, std::uint32_t colorref) {
  if (!ValidElement(element)) return;
  CTextProgressCtrl* control;
  {
    std::lock_guard lock(mutex_);
    Element& e = elements_[element];
    e.colors[static_cast<int>(which)] = colorref;
    control = e.control.data();
  }
  // Colours only take effect at the next repaint, so they are stored without a round trip.
  if (control) ApplyColor(*control, which, colorref);
}

int StatusDisplay::RoundTrips() const {
  std::lock_guard lock(mutex_);
  return round_trips_;
}

}  // namespace velmora
