/*
 * Lays out a button whose label follows either a mark or, while busy, a progress indicator.
 * setOnPressed(), setBusy() and enabled or parent changes all go through refresh(), which
 * recolours the indicator, shows one of the two and places it. labelRect() is the source of the
 * row's geometry: layoutRow() positions the leading widget back from its left edge.
 */
#include "core/widgets/sign_in_button_base.h"

#include <QEvent>
#include <QFontMetricsF>
#include <cmath>

#include "core/theme/focus_ring.h"
#include "core/widgets/button_progress.h"

namespace larkspan {

SignInButtonBase::SignInButtonBase(const QString& label, std::function<void()> onPressed, bool busy,
                                   int height, QWidget* mark, QWidget* parent)
    : QAbstractButton(parent),
      onPressed_(std::move(onPressed)),
      busy_(busy),
      height_(height),
      mark_(mark),
      progress_(new ButtonProgress(std::nullopt, std::nullopt, this)),
      ring_(new FocusRing(this, LarkTokens::builtIn().radiusMedium)) {
  setText(label);
  setAccessibleName(label);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  // The button owns the mark from here on, and presses on the mark reach the button.
  mark_->setParent(this);
  mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // onPressed_ is called without a null check of its own, so takesPresses() must be false while
    // it is empty.
    if (takesPresses()) {
      onPressed_();
    }
  });
}

void SignInButtonBase::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  refresh();
}

void SignInButtonBase::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void SignInButtonBase::refresh() {
  progress_->setColor(progressColor());
  mark_->setVisible(!busy_);
  progress_->setVisible(busy_);
  layoutRow();
  update();
}

QWidget* SignInButtonBase::leading() const {
  return busy_ ? static_cast<QWidget*>(progress_) : mark_;
}

qreal SignInButtonBase::leadingWidth() const {
  return busy_ ? ButtonProgress::kSize : mark_->width();
}

// Centres leading widget, gap and label as one group. With width 300, padding 16, a 20 wide mark,
// a gap of 12 and 100 of text, the group starts at (300 - 32 - 100) / 2 = 84 and the label at 116.
// Longer text is limited to the 236 left between the paddings.
QRectF SignInButtonBase::labelRect() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const qreal pad = horizontalPadding();
  const qreal lead = leadingWidth() + tokens.spaceMd;
  const qreal textWidth = QFontMetricsF(labelStyle().font).horizontalAdvance(text());
  const qreal available = std::max<qreal>(0, width() - 2 * pad - lead);
  const qreal shown = std::min(std::ceil(textWidth), available);
  const qreal left = std::max(pad, (width() - lead - shown) / 2) + lead;
  return QRectF(left, 0, shown, height());
}

void SignInButtonBase::layoutRow() {
  const QRectF label = labelRect();
  QWidget* lead = leading();
  const qreal gap = LarkTokensContext::tokens(this).spaceMd;
  const int x = static_cast<int>(std::round(label.left() - gap - lead->width()));
  lead->move(x, (height() - lead->height()) / 2);
}

QSize SignInButtonBase::sizeHint() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const qreal textWidth = QFontMetricsF(labelStyle().font).horizontalAdvance(text());
  const qreal width = 2 * horizontalPadding() + leadingWidth() + tokens.spaceMd + textWidth;
  return QSize(static_cast<int>(std::ceil(width)), std::max(height_, minimumSizeHint().height()));
}

QSize SignInButtonBase::minimumSizeHint() const {
  // Zero width lets a layout shrink the button below its label; labelRect() then narrows the
  // text's share.
  return QSize(0, height_);
}

void SignInButtonBase::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  layoutRow();
}

void SignInButtonBase::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // These changes bypass the setters, so the colour and layout are brought up to date here.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange) {
    refresh();
  }
}

}  // namespace larkspan
