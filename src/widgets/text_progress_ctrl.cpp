#include "widgets/text_progress_ctrl.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <algorithm>

#include "widgets/mem_dc.h"
#include "widgets/ui_thread.h"

namespace velmora {
namespace {

// Arial with a cell height of 18 pixels; where Arial is missing, the font
// that stands in for it.
QFont BarFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  int pixels = 18;
  font.setPixelSize(pixels);
  while (pixels > 8 && QFontMetrics(font).height() > 18) font.setPixelSize(--pixels);
  return font;
}

}  // namespace

QColor ColorFromColorref(std::uint32_t colorref) {
  return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

std::uint32_t ColorrefFromColor(const QColor& color) {
  return static_cast<std::uint32_t>(color.red()) |
         (static_cast<std::uint32_t>(color.green()) << 8) |
         (static_cast<std::uint32_t>(color.blue()) << 16);
}

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent), m_font(BarFont()) {
  const std::uint32_t highlight = ColorrefFromColor(palette().color(QPalette::Highlight));
  m_crBarClr = highlight;
  m_crTextOnBackClr = highlight;
  // Every pixel is painted each time: no background to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  m_nClientWidth = width();
}

QSize CTextProgressCtrl::sizeHint() const { return QSize(200, 24); }

double CTextProgressCtrl::Fraction() const {
  return static_cast<double>(m_nPos.load() - m_nMin) / (m_nMax - m_nMin);
}

int CTextProgressCtrl::BarWidthAt(int position) const {
  const double fraction = static_cast<double>(position - m_nMin) / (m_nMax - m_nMin);
  return static_cast<int>(m_nClientWidth.load() * fraction);
}

int CTextProgressCtrl::SetPos(int position) {
  const int old = m_nPos.exchange(position);
  const int width = BarWidthAt(position);
  if (m_nBarWidth.exchange(width) != width) RepaintNow();
  return old;
}

bool CTextProgressCtrl::SetWindowText(const QString& text) {
  if (text != m_strText) {
    m_strText = text.isNull() ? QString(QStringLiteral("")) : text;
    Invalidate();
  }
  return true;
}

int CTextProgressCtrl::GetWindowText(std::span<char16_t> buffer) const {
  if (buffer.empty()) return 0;
  const int count = static_cast<int>(std::min<std::size_t>(buffer.size() - 1, m_strText.size()));
  std::copy_n(reinterpret_cast<const char16_t*>(m_strText.utf16()), count, buffer.begin());
  buffer[count] = u'\0';
  return count;
}

void CTextProgressCtrl::SetShowText(bool show) {
  if (show != m_bShowText) Invalidate();
  m_bShowText = show;
}

void CTextProgressCtrl::Invalidate() {
  ++m_nInvalidations;
  update();
}

void CTextProgressCtrl::RepaintNow() {
  ++m_nInvalidations;
  if (OnThreadOf(this)) {
    repaint();
    return;
  }
  // At most one repaint waits in the queue; it paints whatever position is
  // newest when it runs. The flag is cleared before painting, so a position
  // stored during the paint posts a repaint of its own. A repaint that comes
  // sooner than kRepaintInterval after the last one waits out the rest, still
  // pending, so the caller posts nothing more meanwhile.
  if (m_bRepaintPending.exchange(true)) return;
  ++m_nRepaintsPosted;
  QMetaObject::invokeMethod(
      this,
      [this] {
        const auto paint = [this] {
          m_bRepaintPending = false;
          m_lastPostedPaint = std::chrono::steady_clock::now();
          repaint();
        };
        const auto since = std::chrono::steady_clock::now() - m_lastPostedPaint;
        if (since >= kRepaintInterval) return paint();
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(kRepaintInterval - since),
                           this, paint);
      },
      Qt::QueuedConnection);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_nClientWidth = width();
  // The next SetPos repaints whatever the position.
  m_nBarWidth = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent* event) {
  ++m_nPaints;
  const QRect client = rect();
  const double fraction = Fraction();
  QPainter target(this);
  CMemDc dc(target, event->rect());
  QPainter& p = dc.painter();

  const int edge = client.left() + static_cast<int>(client.width() * fraction);
  // QRect keeps right = left + width - 1; build the parts from their edges.
  const QRect filled(QPoint(client.left(), client.top()),
                     QPoint(std::min(edge, client.right() + 1) - 1, client.bottom()));
  const QRect unfilled(QPoint(std::max(edge, client.left()), client.top()), client.bottomRight());
  if (filled.isValid()) p.fillRect(filled, ColorFromColorref(m_crBarClr));
  if (unfilled.isValid()) p.fillRect(unfilled, ColorFromColorref(m_crBarBkClr));

  if (m_bShowText) {
    const QString text = m_strText.isEmpty()
                             ? QStringLiteral("%1%").arg(static_cast<int>(fraction * 100))
                             : m_strText;
    p.setFont(m_font);
    p.setBackgroundMode(Qt::TransparentMode);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (filled.isValid()) {
      p.setClipRect(filled);
      p.setPen(ColorFromColorref(m_crTextOnBarClr));
      p.drawText(client, flags, text);
    }
    if (unfilled.isValid()) {
      p.setClipRect(unfilled);
      p.setPen(ColorFromColorref(m_crTextOnBackClr));
      p.drawText(client, flags, text);
    }
    p.setClipping(false);
  }
}

}  // namespace velmora
