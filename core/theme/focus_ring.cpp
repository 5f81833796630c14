#include "core/theme/focus_ring.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusFrame>
#include <QInputDevice>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <algorithm>
#include <cmath>

#include "core/theme/lark_tokens.h"

namespace larkspan {

namespace {

const char* const kInstanceProperty = "_larkspan_focus_highlight";

bool isTouchLike(const QPointingDevice* device) {
  if (device == nullptr) {
    return false;
  }
  switch (device->type()) {
    case QInputDevice::DeviceType::TouchScreen:
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
      return true;
    default:
      return false;  // mice and touchpads
  }
}

// The nearest ancestor the ring can paint in without being clipped by the child's own container: the window,
// or the viewport of a scroll area (whose clipping is wanted).
QWidget* ringParentFor(QWidget* child) {
  for (QWidget* p = child->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (p->isWindow()) {
      return p;
    }
    const auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
    if (area != nullptr && area->viewport() == p) {
      return p;
    }
  }
  return nullptr;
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

 protected:
  void paintEvent(QPaintEvent*) override {
    const QWidget* child = ring_->child();
    const LarkTokens tokens = LarkTokensContext::tokens(child);
    const qreal stroke = tokens.strokeThick;
    const int m = margin();
    const QRectF bounds(m, m, child->width(), child->height());
    const qreal radius =
        std::min({ring_->radius().value_or(tokens.radiusMedium), bounds.width() / 2, bounds.height() / 2});
    // The stroke lies wholly outside the child: its inner edge follows the child's rounded bounds.
    const qreal half = stroke / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(tokens.accent, stroke));
    painter.drawRoundedRect(bounds.adjusted(-half, -half, half, half), radius + half, radius + half);
  }

 private:
  FocusRing* ring_;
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
    case QEvent::KeyRelease:
      setMode(FocusHighlightMode::KeyboardAndMouse);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      setMode(isTouchLike(mouse->pointingDevice()) ? FocusHighlightMode::Touch
                                                   : FocusHighlightMode::KeyboardAndMouse);
      break;
    }
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      setMode(FocusHighlightMode::Touch);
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
  frameParent_ = ringParentFor(child_);
  for (QWidget* w = child_; w != nullptr && w != frameParent_; w = w->parentWidget()) {
    w->installEventFilter(this);
    watched_.append(w);
  }
  if (frameParent_ != nullptr) {
    if (overlay_ == nullptr) {
      overlay_ = new FocusRingOverlay(frameParent_, this);
      overlay_->hide();
    } else if (overlay_->parentWidget() != frameParent_) {
      overlay_->setParent(frameParent_);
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
  const bool shown = focused_ && mode_ == FocusHighlightMode::KeyboardAndMouse;
  if (shown == shown_) {
    return;
  }
  shown_ = shown;
  place();
  emit shownChanged(shown_);
}

void FocusRing::place() {
  if (overlay_ == nullptr || frameParent_ == nullptr) {
    return;
  }
  if (!shown_ || !child_->isVisible()) {
    overlay_->hide();
    return;
  }
  const int m = overlay_->margin();
  const QPoint origin = child_->mapTo(frameParent_, QPoint(0, 0));
  overlay_->setGeometry(QRect(origin, child_->size()).adjusted(-m, -m, m, m));
  overlay_->show();
  overlay_->raise();
  overlay_->update();
}

}  // namespace larkspan
