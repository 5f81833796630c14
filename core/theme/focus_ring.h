#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class QWidget;

namespace larkspan {

class FocusRingOverlay;

// The application's focus highlight mode, from the kind of the last input: a key press gives the keyboard
// mode, a mouse button, a touch or a pen the pointer mode. Before any input the mode is pointer, so focus
// that moves by itself (a page closes, a control hides) is not marked until a key is pressed.
enum class FocusHighlightMode { Keyboard, Pointer };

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

  FocusHighlightMode mode_ = FocusHighlightMode::Pointer;
};

// Marks the control that holds the keyboard focus: while focus is inside `child` (the child itself or one of
// its descendants) and the highlight mode is keyboard, a strokeThick (2) outline in accent is drawn just
// outside the marked area (the child's bounds unless setMarkedArea says otherwise), as a rounded rectangle of
// the given radius (radiusMedium, 8, by default; radiusPill gives a fully rounded ring).
//
// It decorates the child without re-parenting it or changing its layout: the outline is painted by an overlay
// in the child's window, above everything, so no tight parent clips it. Inside a scroll area it is cut at the
// viewport's edges widened by the ring, so a row flush with the edge keeps its whole ring and a row scrolled
// out of view shows none. The overlay is transparent to the mouse, never takes focus, is skipped by Tab and
// is left out of the accessibility tree. The ring lives as long as the child (it is the child's QObject
// child).
//
// Qt's buttons and check boxes under the theme take focus from Tab, not from clicks; give custom controls
// Qt::TabFocus to match them. A control that takes focus on click shows no ring until a key is pressed.
class FocusRing : public QObject {
  Q_OBJECT

 public:
  explicit FocusRing(QWidget* child, std::optional<qreal> radius = std::nullopt);
  ~FocusRing() override;

  QWidget* child() const { return child_; }
  std::optional<qreal> radius() const { return radius_; }
  void setRadius(std::optional<qreal> radius);

  // The part of the child to mark, in the child's coordinates: for a control that marks one of its parts
  // (a tab bar marks its current tab). Call placeAgain() when that part moves.
  void setMarkedArea(std::function<QRect()> area);
  QRect markedArea() const;
  void placeAgain();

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
  std::function<QRect()> area_;
  bool focused_ = false;
  FocusHighlightMode mode_;
  bool shown_ = false;
  QPointer<QWidget> window_;
  QList<QPointer<QWidget>> watched_;  // the child and all its ancestors
  QPointer<FocusRingOverlay> overlay_;
};

}  // namespace larkspan
