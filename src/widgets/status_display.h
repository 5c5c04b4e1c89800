// The status display: four text progress bars, one per drive slot of the
// transport. Only element 0 has a control on screen (the main window's
// 1014); operations on the others only store what they are given.
//
// Every operation may be called from any thread, and none waits for the UI
// thread: a change is posted to it, and a call that would change nothing on
// screen (the same text, the same flag, a position that moves the bar by less
// than a pixel) does not even post, so a worker that reports progress in
// small steps is not slowed by the window.
#pragma once

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "app/window_port.h"
#include "widgets/text_progress_ctrl.h"

namespace velmora {

inline constexpr int kStatusElements = 4;

class StatusDisplay {
 public:
  // Gives an element its control (UI thread); the element starts from the control's text and flag.
  void Attach(int element, CTextProgressCtrl* control);
  bool HasWindow(int element) const;

  // The previous position, or -1 (storing nothing) when the element has no control.
  int SetPos(int element, int position);
  void SetText(int element, std::string_view utf8);
  std::string Text(int element) const;
  void SetShowText(int element, bool show);
  void SetColor(int element, StatusColor which, std::uint32_t colorref);

  // How many text or flag changes went to the UI thread (tests and benchmarks).
  int RoundTrips() const;

 private:
  struct Element {
    QPointer<CTextProgressCtrl> control;
    QString text;
    bool show_text = true;
    std::uint32_t colors[4] = {0, 0xFFFFFF, 0xFFFFFF, 0};
  };
  CTextProgressCtrl* Control(int element) const;
  void Sync(int element);

  mutable std::mutex mutex_;
  std::array<Element, kStatusElements> elements_;
  int round_trips_ = 0;
};

}  // namespace velmora
