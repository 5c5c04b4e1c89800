// An off-screen drawing context: stands in for a widget's painter while it
// paints, so that the widget receives the finished picture in one copy and
// never shows a half-drawn state. Only the given clip box is buffered. On a
// printer (or any paged device) there is nothing to flicker, so drawing goes
// straight to the target.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <optional>

namespace velmora {

class CMemDc {
 public:
  // `clip_box` is the area to buffer, in the target's logical coordinates
  // (usually the paint event's rectangle).
  CMemDc(QPainter& target, const QRect& clip_box);
  ~CMemDc();
  CMemDc(const CMemDc&) = delete;
  CMemDc& operator=(const CMemDc&) = delete;

  // Draw here, in the target's coordinates.
  QPainter& painter() { return m_bBuffering ? *m_memPainter : m_target; }
  QPainter* operator->() { return &painter(); }
  bool IsBuffering() const { return m_bBuffering; }
  const QRect& Rect() const { return m_rect; }

 private:
  QPainter& m_target;
  QRect m_rect;
  bool m_bBuffering;
  QImage m_bitmap;
  std::optional<QPainter> m_memPainter;
};

}  // namespace velmora
