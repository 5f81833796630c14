/*
 * Small painted widgets for the shell: a text line, a count pill and a divider. Each takes its
 * look from a text style, the theme or the tokens and draws itself in paintEvent. The setters skip
 * an unchanged value; otherwise they ask the layout to measure again and then repaint, as a new
 * text or count can change the size hint.
 */
#include "app/shell/shell_parts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace larkspan {

ShellText::ShellText(const QString& text, const LarkTextStyle& style, QWidget* parent)
    : QWidget(parent), text_(text), style_(style) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(text);
}

void ShellText::setText(const QString& text) {
  if (text == text_)
    return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void ShellText::setStyle(const LarkTextStyle& style) {
  if (style == style_)
    return;
  style_ = style;
  updateGeometry();
  update();
}

QSize ShellText::sizeHint() const {
  const QFontMetricsF metrics(style_.font);
  // Rounds the width up and adds a pixel, so a text given its hinted width is not elided over a
  // fraction: 40.2 becomes 42.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1,
          static_cast<int>(std::ceil(style_.lineHeightPixels()))};
}

QSize ShellText::minimumSizeHint() const {
  // No minimum width lets a layout squeeze the line, which then elides, while its height stays
  // whole.
  return {0, sizeHint().height()};
}

void ShellText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawTextLine(painter, QRectF(rect()), text_, style_);
}

QString countBadgeText(int count) {
  return count > 999 ? QStringLiteral("999+") : QString::number(count);
}

CountBadge::CountBadge(int count, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Differs from a starting count of 0, so setCount(0) does not return early and gets to hide the
  // badge.
  count_ = -1;
  setCount(count);
}

void CountBadge::setCount(int count) {
  if (count == count_)
    return;
  count_ = count;
  setVisible(count > 0);
  setAccessibleName(count > 0 ? text() : QString());
  updateGeometry();
  update();
}

QSize CountBadge::sizeHint() const {
  const BadgeLook& look = AppTheme::of(this)->badge;
  const QFontMetricsF metrics(look.textStyle.font);
  const qreal height = look.largeSize;
  // Never narrower than high, so one digit still gets a round badge. With a height of 16, paddings
  // of 4 and a text 20 wide, it is 20 + 4 + 4 + 8 = 36.
  const qreal width = std::max(
      height, metrics.horizontalAdvance(text()) + look.padding.left() + look.padding.right() + height / 2);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void CountBadge::paintEvent(QPaintEvent*) {
  const BadgeLook& look = AppTheme::of(this)->badge;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.background);
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  drawTextLine(painter, box, text(), look.textStyle.withColor(look.textColor), Qt::AlignHCenter);
}

ShellDivider::ShellDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
  // Rounds to whole pixels but keeps at least one: a stroke of 0.4 would round to 0 and vanish.
  const int thickness =
      std::max(1, static_cast<int>(std::lround(LarkTokensContext::tokens(this).strokeThin)));
  if (orientation == Qt::Vertical)
    setFixedWidth(thickness);
  else
    setFixedHeight(thickness);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShellDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), LarkTokensContext::tokens(this).divider());
}

}  // namespace larkspan
