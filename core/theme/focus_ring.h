#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

namespace larkspan {

class FocusRingOverlay;

// The application's focus highlight mode, from the kind of the last input: a key or a mouse button gives the
// keyboard-and-mouse mode, a touch or a pen the touch mode. Before any input the mode is keyboard-and-mouse.
enum class FocusHighlightMode { KeyboardAndMouse, Touch };

// Watches the application's input for the highlight mode. One per application, made on first use (and by
// applyAppTheme, so that input before the first ring counts) as a child of the application object.
class FocusHighlight : public QObject {
  Q_OBJECT

 public:
  static FocusHighlight* instance();

  FocusHighlightMode mode() const { return mode_; }

 signals:
  void modeChanged(FocusHighlightMode mode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FocusHighlight(QObject* application);
  void setMode(FocusHighlightMode mode);

  FocusHighlightMode mode_ = FocusHighlightMode::KeyboardAndMouse;
};

// Marks the control that holds the keyboard focus: while focus is inside `child` (the child itself or one of
// its descendants) and the highlight mode is keyboard-and-mouse, a strokeThick (2) outline in accent is drawn
// just outside the child's bounds, as a rounded rectangle of the given radius (radiusMedium, 8, by default;
// radiusPill gives a fully rounded ring).
//
// It decorates the child without re-parenting it or changing its layout: the outline is painted by an overlay
// above the child in the nearest window or scroll-area viewport, so a tight parent does not clip it. The
// overlay is transparent to the mouse, never takes focus, is skipped by Tab and is left out of the
// accessibility tree. The ring lives as long as the child (it is the child's QObject child).
//
// Qt's buttons and check boxes under the theme take focus from Tab, not from clicks, so a mouse user sees no
// ring on them; controls that take focus on click (fields, or a widget with Qt::StrongFocus) do show it,
// since mouse input keeps the keyboard-and-mouse mode. Give custom controls Qt::TabFocus to match buttons.
class FocusRing : public QObject {
  Q_OBJECT

 public:
  explicit FocusRing(QWidget* child, std::optional<qreal> radius = std::nullopt);
  ~FocusRing() override;

  QWidget* child() const { return child_; }
  std::optional<qreal> radius() const { return radius_; }
  void setRadius(std::optional<qreal> radius);

  bool hasFocus() const { return focused_; }
  FocusHighlightMode highlightMode() const { return mode_; }
  bool isShown() const { return shown_; }

 signals:
  void shownChanged(bool shown);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onFocusChanged(QWidget* now);
  void onModeChanged(FocusHighlightMode mode);
  void attachToHierarchy();
  void detachFromHierarchy();
  void refresh();
  void place();

  QWidget* child_;
  std::optional<qreal> radius_;
  bool focused_ = false;
  FocusHighlightMode mode_;
  bool shown_ = false;
  QPointer<QWidget> frameParent_;
  QList<QPointer<QWidget>> watched_;  // the child and its ancestors below frameParent_
  QPointer<FocusRingOverlay> overlay_;
};

}  // namespace larkspan
