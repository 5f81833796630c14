/*
 * Draws a row of equal columns with a sliding thumb and turns taps, keys and assistive presses
 * into segment choices. Each way in ends in segmentActivated(): a button's click arrives through
 * its clicked signal, and a tap outside the buttons is matched to a column by hitRect(). Nothing
 * here moves the selection in reply; that takes a call to setSelectedIndex(), which checks the
 * right button and slides or jumps the thumb. Thumb and buttons both take their place from
 * trackRect() and must keep the same insets. After setLabels() the index is -1 until
 * setSelectedIndex() runs again.
 */
#include "core/widgets/segmented_control.h"

#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/theme/focus_ring.h"

namespace larkspan {

namespace {

LarkTextStyle segmentLabelStyle(const QWidget* widget, bool selected) {
  const LarkTokens tokens = LarkTokensContext::tokens(widget);
  const LarkTextStyle& base = AppTheme::of(widget)->textTheme.labelLarge;
  return selected ? base.withColor(tokens.textPrimary).withWeight(tokens.weightStrong)
                  : base.withColor(tokens.textMuted).withWeight(tokens.weightRegular);
}

// Announces a segment as a button (Qt's own interface calls a checkable button a check box) with its selected
// state as "checked", and lets assistive tools press it.
class SegmentButtonAccessible : public QAccessibleWidget {
 public:
  explicit SegmentButtonAccessible(SegmentButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? static_cast<SegmentButton*>(widget())->text() : name;
    }
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.checkable = true;
    st.checked = static_cast<SegmentButton*>(widget())->isSelected();
    return st;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  // click() sends the press down the same path as a mouse click, so it does not change the checked
  // state by itself. Other action names go to the base class.
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      if (widget()->isEnabled())
        static_cast<SegmentButton*>(widget())->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Returns null for other objects, which lets Qt go on to its other factories. The cast here is
// what makes the static_casts in SegmentButtonAccessible valid.
QAccessibleInterface* segmentButtonAccessibleFactory(const QString&, QObject* object) {
  if (auto* button = qobject_cast<SegmentButton*>(object))
    return new SegmentButtonAccessible(button);
  return nullptr;
}

}  // namespace

SegmentButton::SegmentButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  // The static's initialiser runs once per process, so the factory is installed with the first
  // button and not again for later ones.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(segmentButtonAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setText(label);
  // Checkable only to hold the selected state: nextCheckState() is empty, so a click emits clicked
  // without toggling it.
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
}

QSize SegmentButton::sizeHint() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  // Measured at the strong weight so that selecting a segment never needs more room.
  const LarkTextStyle style = segmentLabelStyle(this, true);
  QFontMetricsF metrics(style.font);
  const qreal width = metrics.horizontalAdvance(text()) + 2 * tokens.spaceXs;
  const qreal height =
      std::max(SegmentedControlBase::kTrackHeight - 2 * tokens.spaceXxs, style.lineHeightPixels());
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

QSize SegmentButton::minimumSizeHint() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  return QSize(static_cast<int>(std::ceil(2 * tokens.spaceXs)), sizeHint().height());
}

// Draws the label alone. Qt paints a parent before its children, so the control's track and thumb
// show behind it.
void SegmentButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const QRectF box = QRectF(rect()).adjusted(tokens.spaceXs, 0, -tokens.spaceXs, 0);
  drawTextLine(painter, box, text(), segmentLabelStyle(this, isChecked()), Qt::AlignHCenter);
}

// QAbstractButton handles Space itself; Enter is added here. Auto-repeats are left out so that
// holding the key activates the segment once.
void SegmentButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

SegmentedControlBase::SegmentedControlBase(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(kThumbDurationMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    thumbAlignment_ = value.toReal();
    update();
  });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

// Spreads the indices evenly from -1 to +1: of three segments, index 1 gives 2 * 1 / 2 - 1 = 0. A
// single segment would divide by zero, so it gives 0, as does an index of -1.
qreal SegmentedControlBase::alignmentFor(int index, int count) {
  if (count < 2 || index < 0)
    return 0;
  return 2.0 * index / (count - 1) - 1.0;
}

qreal SegmentedControlBase::targetThumbAlignment() const {
  return alignmentFor(selectedIndex_, segmentCount());
}

qreal SegmentedControlBase::tapPadding() const {
  return AppTheme::of(this)->tapTargetSize == TapTargetSize::Padded ? kTapPadding : 0.0;
}

// Taking the insets off 37 and adding them back leaves 37 unless the label's line is taller than
// the space between them.
qreal SegmentedControlBase::trackHeight() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  // Both weights share the style's line height; only a larger text scale makes the track grow.
  const qreal content =
      std::max(kTrackHeight - 2 * tokens.spaceXxs, segmentLabelStyle(this, true).lineHeightPixels());
  return content + 2 * tokens.spaceXxs;
}

QRectF SegmentedControlBase::trackRect() const {
  return QRectF(0, tapPadding(), width(), trackHeight());
}

// Reaches from the control's top to its bottom, 5.5 + 37 + 5.5 = 48 with padded tap targets. An
// index out of range gives an empty rectangle, which contains no point.
QRect SegmentedControlBase::hitRect(int index) const {
  if (index < 0 || index >= segmentCount())
    return {};
  const QRect geometry = buttons_[index]->geometry();
  return QRect(geometry.left(), 0, geometry.width(), height());
}

QSize SegmentedControlBase::sizeHint() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  int widest = 0;
  for (const SegmentButton* button : buttons_)
    widest = std::max(widest, button->sizeHint().width());
  const qreal width = widest * segmentCount() + 2 * tokens.spaceXxs;
  return QSize(static_cast<int>(std::ceil(width)),
               static_cast<int>(std::ceil(trackHeight() + 2 * tapPadding())));
}

QSize SegmentedControlBase::minimumSizeHint() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const qreal width = 2 * tokens.spaceXs * segmentCount() + 2 * tokens.spaceXxs;
  return QSize(static_cast<int>(std::ceil(width)), sizeHint().height());
}

void SegmentedControlBase::setLabels(const QStringList& labels) {
  qDeleteAll(buttons_);
  buttons_.clear();
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const qreal ringRadius = std::max<qreal>(0, tokens.radiusMedium - tokens.spaceXxs);
  for (int i = 0; i < labels.size(); ++i) {
    auto* button = new SegmentButton(labels[i], this);
    new FocusRing(button, ringRadius);
    // Captures the position by value; it stays right because the buttons are all rebuilt together
    // whenever the labels change.
    connect(button, &QAbstractButton::clicked, this, [this, i] { segmentActivated(i); });
    // A child created after its parent is shown stays hidden until it is shown itself.
    button->show();
    buttons_.append(button);
  }
  selectedIndex_ = -1;  // the owner sets it again; the thumb jumps to its place
  animation_->stop();
  updateGeometry();
  layoutButtons();
  update();
}

void SegmentedControlBase::setSelectedIndex(int index) {
  if (index < -1 || index >= segmentCount())
    index = -1;
  const int previous = selectedIndex_;
  selectedIndex_ = index;
  for (int i = 0; i < segmentCount(); ++i)
    buttons_[i]->setSelected(i == index);
  if (index == previous)
    return;
  const qreal target = targetThumbAlignment();
  // Jumps when there is no old or no new place to slide between, or when the control is not
  // visible.
  if (index < 0 || previous < 0 || !isVisible()) {
    animation_->stop();
    thumbAlignment_ = target;
  } else {
    animation_->stop();
    // Starts from where the thumb is drawn now, so a change in mid-slide redirects it without a
    // jump.
    animation_->setStartValue(thumbAlignment_);
    animation_->setEndValue(target);
    animation_->start();
  }
  update();
}

void SegmentedControlBase::layoutButtons() {
  const int n = segmentCount();
  if (n == 0)
    return;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const QRectF inner =
      trackRect().adjusted(tokens.spaceXxs, tokens.spaceXxs, -tokens.spaceXxs, -tokens.spaceXxs);
  const qreal step = inner.width() / n;
  for (int i = 0; i < n; ++i) {
    // Rounds the shared edges rather than the widths, so neighbours meet without gaps: three parts
    // of a 100 wide space starting at 0 have edges 0, 33, 67 and 100.
    const int left = static_cast<int>(std::round(inner.left() + i * step));
    const int right = static_cast<int>(std::round(inner.left() + (i + 1) * step));
    const int top = static_cast<int>(std::round(inner.top()));
    const int bottom = static_cast<int>(std::round(inner.bottom()));
    buttons_[i]->setGeometry(left, top, right - left, bottom - top);
  }
}

void SegmentedControlBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const QRectF track = trackRect();
  paintSurface(painter, track,
               SurfaceLook{tokens.surface, rounded(tokens.radiusMedium, side(tokens.border))});
  const int n = segmentCount();
  if (selectedIndex_ < 0 || n == 0)
    return;
  const QRectF inner = track.adjusted(tokens.spaceXxs, tokens.spaceXxs, -tokens.spaceXxs, -tokens.spaceXxs);
  const qreal thumbWidth = inner.width() / n;
  // Maps -1 to +1 onto the thumb's free travel: with an inner width of 300 and three segments the
  // thumb is 100 wide, and alignment 0 puts it 100 from the inner left edge, over the second
  // column.
  const qreal x = inner.left() + (thumbAlignment_ + 1) / 2 * (inner.width() - thumbWidth);
  const qreal radius = std::max<qreal>(0, tokens.radiusMedium - tokens.spaceXxs);
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(x, inner.top(), thumbWidth, inner.height()), radius, radius);
  painter.fillPath(thumb, tokens.border);
}

void SegmentedControlBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutButtons();
}

// Taps in the track's padding and in the tap area above and below it belong to the segment of that column.
void SegmentedControlBase::mousePressEvent(QMouseEvent* event) {
  // Left presses on an enabled button go to that button, so this handles the ones around them. Any
  // new press drops the pending column first.
  pressedColumn_ = -1;
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  for (int i = 0; i < segmentCount(); ++i) {
    if (hitRect(i).contains(event->position().toPoint()))
      pressedColumn_ = i;
  }
  event->accept();
}

void SegmentedControlBase::mouseReleaseEvent(QMouseEvent* event) {
  // Clears the pending column whatever happens next. The tap counts only if the release falls in
  // the column where it began.
  const int pressed = std::exchange(pressedColumn_, -1);
  if (event->button() != Qt::LeftButton || pressed < 0)
    return QWidget::mouseReleaseEvent(event);
  if (hitRect(pressed).contains(event->position().toPoint()))
    segmentActivated(pressed);
  event->accept();
}

void SegmentedControlBase::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updateGeometry();
    layoutButtons();
  }
}

}  // namespace larkspan
