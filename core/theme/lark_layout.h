#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace larkspan {

// The one layout breakpoint that switches screens between their narrow and wide arrangements, and the
// hit-area height of the gallery's filter chips. Widths are logical pixels.
struct LarkLayout {
  static constexpr qreal kWideBreakpoint = 840.0;
  static constexpr qreal galleryChipTargetHeight = 48.0;  // the chip itself is drawn 26 high, centred in it

  // True when a view this wide (the width of the window's view) takes the wide arrangement.
  static bool isWide(qreal viewWidth) { return viewWidth >= kWideBreakpoint; }

  // The same test for the window that `widget` is shown in (the widget itself when it has no parent).
  // A null widget counts as narrow.
  static bool isWide(const QWidget* widget);
};

// Tells a screen when the window it is in crosses the breakpoint, so it can switch arrangements. It follows
// the widget into another window when the widget is re-parented, and lives as long as the widget.
class LarkLayoutWatcher : public QObject {
  Q_OBJECT

 public:
  explicit LarkLayoutWatcher(QWidget* widget);

  bool isWide() const { return wide_; }

 signals:
  void wideChanged(bool wide);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followWindow();
  void recheck();

  QWidget* widget_;
  QPointer<QWidget> window_;
  bool wide_ = false;
};

}  // namespace larkspan
