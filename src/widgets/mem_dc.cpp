#include "widgets/mem_dc.h"

#include <QPagedPaintDevice>
#include <QPaintDevice>

namespace velmora {
namespace {

bool IsPagedDevice(QPaintDevice* device) {
  return device && (device->devType() == QInternal::Printer ||
                    dynamic_cast<QPagedPaintDevice*>(device) != nullptr);
}

}  // namespace

CMemDc::CMemDc(QPainter& target, const QRect& clip_box)
    : m_target(target), m_rect(clip_box), m_bBuffering(!IsPagedDevice(target.device())) {
  if (!m_bBuffering) return;
  const qreal ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
  // An empty area still gets a bitmap to draw into, so that drawing has no
  // effect rather than landing unbuffered on the target.
  const QSize size = m_rect.isEmpty() ? QSize(1, 1) : m_rect.size() * ratio;
  m_bitmap = QImage(size, QImage::Format_ARGB32_Premultiplied);
  m_bitmap.setDevicePixelRatio(ratio);
  m_memPainter.emplace(&m_bitmap);
  // Points given in the target's coordinates land at the right place of the bitmap.
  m_memPainter->translate(-m_rect.topLeft());
  m_memPainter->setFont(target.font());
  m_memPainter->setRenderHints(target.renderHints());
}

CMemDc::~CMemDc() {
  if (!m_bBuffering) return;
  m_memPainter.reset();  // finishes the drawing into the bitmap
  if (m_rect.isEmpty()) return;
  m_target.drawImage(m_rect.topLeft(), m_bitmap);
}

}  // namespace velmora
