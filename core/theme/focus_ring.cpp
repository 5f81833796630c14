#include "core/theme/focus_ring.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusFrame>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/theme/lark_tokens.h"

namespace larkspan {

namespace {

const char* const kInstanceProperty = "_larkspan_focus_highlight";

// The part of the window where a ring around `child` may show: the window, cut to the viewport of every
// scroll area around the child, each widened by the ring's margin. In window coordinates.
QRect visibleAreaFor(const QWidget* child, QWidget* window, int margin) {
  QRect area = window->rect();
  for (const QWidget* p = child->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
    const auto* scroll = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
    if (scroll != nullptr && scroll->viewport() == p) {
      area &= QRect(p->mapTo(window, QPoint(0, 0)), p->size()).adjusted(-margin, -margin, margin, margin);
    }
  }
  return area;
}

}  // namespace

// A QFocusFrame only to be left out of the accessibility tree and to get its mouse transparency and focus
// policy; the ring places it itself and never hands it a widget to track.
class FocusRingOverlay : public QFocusFrame {
 public:
  FocusRingOverlay(QWidget* parent, FocusRing* ring) : QFocusFrame(parent), ring_(ring) {
    setObjectName(QStringLiteral("larkspan_focus_ring"));
  }

  int margin() const {
    return static_cast<int>(std::ceil(LarkTokensContext::tokens(ring_->child()).strokeThick));
  }

  // The part of the overlay that may be painted, in the overlay's coordinates.
  void setClip(const QRect& clip) { clip_ = clip; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const LarkTokens tokens = LarkTokensContext::tokens(ring_->child());
    const qreal stroke = tokens.strokeThick;
    const int m = margin();
    const QRectF bounds(m, m, width() - 2 * m, height() - 2 * m);
    const qreal radius =
        std::min({ring_->radius().value_or(tokens.radiusMedium), bounds.width() / 2, bounds.height() / 2});
    // The stroke lies wholly outside the marked area: its inner edge follows the area's rounded bounds.
    const qreal half = stroke / 2;
    QPainter painter(this);
    painter.setClipRect(clip_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(tokens.accent, stroke));
    painter.drawRoundedRect(bounds.adjusted(-half, -half, half, half), radius + half, radius + half);
  }

 private:
  FocusRing* ring_;
  QRect clip_;
};

// ---- FocusHighlight ----

FocusHighlight* FocusHighlight::instance() {
  QCoreApplication* app = QCoreApplication::instance();
  Q_ASSERT_X(app != nullptr, "FocusHighlight", "needs the application object");
  if (auto* existing = static_cast<FocusHighlight*>(app->property(kInstanceProperty).value<QObject*>())) {
    return existing;
  }
  auto* created = new FocusHighlight(app);
  app->setProperty(kInstanceProperty, QVariant::fromValue<QObject*>(created));
  return created;
}

FocusHighlight::FocusHighlight(QObject* application) : QObject(application) {
  application->installEventFilter(this);
}

bool FocusHighlight::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      setMode(FocusHighlightMode::Keyboard);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      setMode(FocusHighlightMode::Pointer);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void FocusHighlight::setMode(FocusHighlightMode mode) {
  if (mode == mode_) {
    return;
  }
  mode_ = mode;
  // The style draws the focus outline of Qt's own buttons from the mode too.
  if (QWidget* focus = QApplication::focusWidget()) {
    focus->update();
  }
  emit modeChanged(mode_);
}

// ---- FocusRing ----

FocusRing::FocusRing(QWidget* child, std::optional<qreal> radius)
    : QObject(child), child_(child), radius_(radius), mode_(FocusHighlight::instance()->mode()) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
  connect(FocusHighlight::instance(), &FocusHighlight::modeChanged, this, &FocusRing::onModeChanged);
  attachToHierarchy();
  // Attached to a control that already holds focus, the ring shows at once.
  onFocusChanged(QApplication::focusWidget());
}

FocusRing::~FocusRing() {
  detachFromHierarchy();
  delete overlay_.data();
}

void FocusRing::setRadius(std::optional<qreal> radius) {
  radius_ = radius;
  if (overlay_ != nullptr) {
    overlay_->update();
  }
}

void FocusRing::setMarkedArea(std::function<QRect()> area) {
  area_ = std::move(area);
  placeAgain();
}

QRect FocusRing::markedArea() const {
  return area_ ? area_() : child_->rect();
}

void FocusRing::placeAgain() {
  if (shown_) {
    place();
  }
}

void FocusRing::onFocusChanged(QWidget* now) {
  const bool focused = now != nullptr && (now == child_ || child_->isAncestorOf(now));
  if (focused != focused_) {
    focused_ = focused;
    refresh();
  }
}

void FocusRing::onModeChanged(FocusHighlightMode mode) {
  if (mode != mode_) {
    mode_ = mode;
    refresh();
  }
}

void FocusRing::attachToHierarchy() {
  QWidget* window = child_->window();
  window_ = window != child_ ? window : nullptr;
  // The window too: a widget built before it is placed is its own window until it gets a parent.
  for (QWidget* w = child_; w != nullptr; w = w->parentWidget()) {
    w->installEventFilter(this);
    watched_.append(w);
  }
  if (window_ != nullptr) {
    if (overlay_ == nullptr) {
      overlay_ = new FocusRingOverlay(window_, this);
      overlay_->hide();
    } else if (overlay_->parentWidget() != window_) {
      overlay_->setParent(window_);
    }
  }
}

void FocusRing::detachFromHierarchy() {
  for (const QPointer<QWidget>& w : std::as_const(watched_)) {
    if (w != nullptr) {
      w->removeEventFilter(this);
    }
  }
  watched_.clear();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      // Any ancestor's new parent may put the child into another window.
      detachFromHierarchy();
      attachToHierarchy();
      refresh();
      place();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
      if (shown_) {
        place();
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void FocusRing::refresh() {
  const bool shown = focused_ && mode_ == FocusHighlightMode::Keyboard;
  if (shown == shown_) {
    return;
  }
  shown_ = shown;
  place();
  emit shownChanged(shown_);
}

void FocusRing::place() {
  if (overlay_ == nullptr || window_ == nullptr) {
    return;
  }
  if (!shown_ || !child_->isVisible()) {
    overlay_->hide();
    return;
  }
  const int m = overlay_->margin();
  const QRect area = markedArea();
  // At the window's edge the ring moves inside the child rather than off the window.
  const QRect ring =
      QRect(child_->mapTo(window_, area.topLeft()), area.size()).adjusted(-m, -m, m, m) & window_->rect();
  overlay_->setGeometry(ring);
  overlay_->setClip(visibleAreaFor(child_, window_, m).translated(-ring.topLeft()));
  overlay_->show();
  overlay_->raise();
  overlay_->update();
}

}  // namespace larkspan
