// A progress bar that draws itself: a filled part, an unfilled part and one
// line of text centred over both, in one colour over the filled part and in
// another over the rest. The program's status display.
//
// Flicker-free by construction: it never erases its background, paints
// through an off-screen buffer (CMemDc), and SetPos repaints only when the
// filled width changes by at least one pixel.
//
// SetPos and the colour setters may be called from any thread. From another
// thread SetPos never waits: it posts one repaint to the widget's thread and,
// while that one is pending, posts no other; the repaint draws the newest
// position when it runs, so the bar only ever shows a position the caller has
// reached and a fast worker is not slowed by the screen. Repaints asked for
// from another thread come at most once per kRepaintInterval (20 a second,
// smooth for a bar that creeps): a worker that moves the bar by a pixel a
// block would otherwise wake the widget's thread for every block, and even
// at screen rate (60 a second) the widget thread's work slowed a 500 µs-a-
// command update by about half a percent on a two-core machine. Everything else belongs
// to the widget's thread.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

namespace velmora {

class CTextProgressCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CTextProgressCtrl(QWidget* parent = nullptr);

  static constexpr std::chrono::milliseconds kRepaintInterval{50};

  // Stores the position; repaints at once when the filled width in pixels
  // changes. Returns the previous position.
  int SetPos(int position);
  int GetPos() const { return m_nPos.load(); }

  // The text drawn over the bar; empty: the percentage. Invalidates only on a change.
  // Returns true, as the window's own text handling does.
  bool SetWindowText(const QString& text);
  QString GetWindowText() const { return m_strText; }
  // Copies at most buffer.size() - 1 characters and a terminating zero; the number copied.
  int GetWindowText(std::span<char16_t> buffer) const;

  void SetShowText(bool show);
  bool GetShowText() const { return m_bShowText; }

  // COLORREF values (0x00BBGGRR); they show at the next repaint.
  void SetBarColor(std::uint32_t colorref) { m_crBarClr = colorref; }
  void SetBarBackColor(std::uint32_t colorref) { m_crBarBkClr = colorref; }
  void SetTextColorOnBar(std::uint32_t colorref) { m_crTextOnBarClr = colorref; }
  void SetTextColorOnBack(std::uint32_t colorref) { m_crTextOnBackClr = colorref; }

  // Counters for tests and benchmarks: paints done, and invalidations asked for.
  int PaintCount() const { return m_nPaints.load(); }
  int InvalidateCount() const { return m_nInvalidations.load(); }
  // Repaints posted from other threads so far (tests and benchmarks).
  int RepaintsPosted() const { return m_nRepaintsPosted.load(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double Fraction() const;
  int BarWidthAt(int position) const;
  void Invalidate();
  void RepaintNow();

  QFont m_font;
  std::atomic<int> m_nPos{0};
  int m_nMax = 100;
  int m_nMin = 0;
  QString m_strText;
  bool m_bShowText = true;
  std::atomic<int> m_nBarWidth{-1};
  std::atomic<int> m_nClientWidth{0};
  std::atomic<std::uint32_t> m_crBarClr;
  std::atomic<std::uint32_t> m_crBarBkClr{0xFFFFFF};
  std::atomic<std::uint32_t> m_crTextOnBackClr;
  std::atomic<std::uint32_t> m_crTextOnBarClr{0xFFFFFF};
  std::atomic<int> m_nPaints{0};
  std::atomic<int> m_nInvalidations{0};
  std::atomic<bool> m_bRepaintPending{false};
  // When the last repaint asked for from another thread was drawn (widget's thread only).
  std::chrono::steady_clock::time_point m_lastPostedPaint{};
  std::atomic<int> m_nRepaintsPosted{0};
};

// COLORREF (0x00BBGGRR) to a Qt colour and back.
QColor ColorFromColorref(std::uint32_t colorref);
std::uint32_t ColorrefFromColor(const QColor& color);

}  // namespace velmora
