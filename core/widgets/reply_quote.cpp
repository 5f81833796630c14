/*
 * Draws text limited to a number of lines, and a quote box made of two such texts, a line along
 * its edge and an optional cancel button. ClampedText breaks its text in visibleLines, which both
 * heightForWidth and paintEvent call, so the height asked for and the lines drawn agree at a given
 * width. ReplyQuote builds its children first and then lets applyLook set styles and margins from
 * the theme; its paintEvent adds only the edge line.
 */
#include "core/widgets/reply_quote.h"

#include "core/widgets/accessible_node.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>
#include <QToolButton>
#include <cmath>

#include "core/theme/app_theme.h"

namespace larkspan {

namespace {

// A single-colour cross; the style tints tool-button icons to the text colour.
QIcon closeIcon() {
  // Drawn large so that the icon is scaled down, not up: at 24 pixels the cross is 10 wide with
  // strokes of 2.
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(14, 14), QPointF(34, 34));
  painter.drawLine(QPointF(34, 14), QPointF(14, 34));
  return QIcon(pixmap);
}

}  // namespace

// At least one line is kept whatever maxLines says; visibleLines relies on that when it indexes
// the last shown line of a cut text.
ClampedText::ClampedText(const QString& text, const LarkTextStyle& style, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), style_(style), maxLines_(std::max(1, maxLines)) {
  // Read as static text, whole, not as the lines that fit.
  setAccessibleRole(this, QAccessible::StaticText);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth, and wrapped text would not get the
  // height its width calls for.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text_);
}

void ClampedText::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  // The new text may need the same size, and then no resize would bring a repaint.
  update();
}

void ClampedText::setTextStyle(const LarkTextStyle& style) {
  style_ = style;
  updateGeometry();
  update();
}

QStringList ClampedText::visibleLines(qreal width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0)
    return lines;
  QString flat = text_;
  // QTextLayout breaks at line separators, not at newline characters.
  flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flat, style_.font);
  QTextOption option;
  // A word longer than the line is split rather than running past the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QList<QPair<int, int>> ranges;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ranges.append({line.textStart(), line.textLength()});
    // One line beyond the limit is enough to prove that the text is cut, so a long text is not
    // broken up to its end.
    if (ranges.size() > maxLines_)
      break;
  }
  layout.endLayout();
  const bool cut = ranges.size() > maxLines_;
  const auto lineText = [&](int i) {
    return flat.mid(ranges[i].first, ranges[i].second).remove(QChar::LineSeparator).trimmed();
  };
  const int shown = std::min<int>(static_cast<int>(ranges.size()), maxLines_);
  for (int i = 0; i < shown; ++i)
    lines.append(lineText(i));
  if (cut) {
    // The last line takes the rest of the text and is elided, so the cut always shows an ellipsis.
    QString rest = flat.mid(ranges[shown - 1].first);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    QString elided = QFontMetricsF(style_.font).elidedText(rest.trimmed(), Qt::ElideRight, width);
    // A rest that fits the width comes back without an ellipsis. With two lines allowed, "a", "b"
    // and "c" on separate lines leave the rest "b c", which becomes "b c" plus the ellipsis.
    if (!elided.endsWith(QChar(0x2026)))
      elided += QChar(0x2026);
    lines.last() = elided;
  }
  return lines;
}

// Judged by the ending: visibleLines closes a cut text with an ellipsis, so one that the text does
// not end with itself means a cut. Empty text and a width of zero or less count as not cut.
bool ClampedText::isCut(qreal width) const {
  const QStringList lines = visibleLines(width);
  return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !text_.trimmed().endsWith(QChar(0x2026));
}

// Empty text still takes one line. Rounding comes after multiplying, so three lines of 18.4 give
// 56 and the last one is not clipped.
int ClampedText::heightForWidth(int width) const {
  const qsizetype lines = std::max<qsizetype>(1, visibleLines(width).size());
  return static_cast<int>(std::ceil(lines * style_.lineHeightPixels()));
}

// The preferred width is that of the text before the first newline, at most 480; longer lines
// after it wrap within that width and show up in the height.
QSize ClampedText::sizeHint() const {
  const int width = static_cast<int>(
      std::ceil(QFontMetricsF(style_.font).horizontalAdvance(text_.section(QLatin1Char('\n'), 0, 0))));
  return QSize(std::min(width, 480), heightForWidth(std::min(width, 480)));
}

QSize ClampedText::minimumSizeHint() const {
  return QSize(0, static_cast<int>(std::ceil(style_.lineHeightPixels())));
}

void ClampedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal lineHeight = style_.lineHeightPixels();
  const QStringList lines = visibleLines(width());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < lines.size(); ++i) {
    // The side follows the widget's layout direction, not the direction of the text.
    drawTextLine(painter, QRectF(0, i * lineHeight, width(), lineHeight), lines[i], style_,
                 rtl ? Qt::AlignRight : Qt::AlignLeft);
  }
}

ReplyQuote::ReplyQuote(const QString& authorName, const QString& quotedText, std::function<void()> onCancel,
                       QWidget* parent)
    : QWidget(parent), onCancel_(std::move(onCancel)) {
  auto* row = new QHBoxLayout(this);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The empty styles only fill the argument; applyLook sets the real ones at the end of the
  // constructor.
  heading_ = new ClampedText(QStringLiteral("Replying to ") + authorName, LarkTextStyle{}, 1, this);
  quote_ = new ClampedText(quotedText, LarkTextStyle{}, kQuotedMaxLines, this);
  column->addWidget(heading_);
  column->addWidget(quote_);
  row->addLayout(column, 1);
  if (onCancel_) {
    cancel_ = new QToolButton(this);
    cancel_->setIcon(closeIcon());
    cancel_->setToolTip(QStringLiteral("Cancel reply"));
    cancel_->setAccessibleName(QStringLiteral("Cancel reply"));
    cancel_->setAutoRaise(true);
    connect(cancel_, &QToolButton::clicked, this, [this] {
      if (onCancel_)
        onCancel_();
    });
    // Aligned to the top, the button stays beside the heading however many lines the quote takes.
    row->addWidget(cancel_, 0, Qt::AlignTop);
  }
  // Has to come last, since it uses both texts and the row layout.
  applyLook();
}

void ReplyQuote::applyLook() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const AppThemePtr theme = AppTheme::of(this);
  heading_->setTextStyle(theme->textTheme.labelLarge.withColor(tokens.accentLight));
  quote_->setTextStyle(theme->textTheme.bodySmall);
  // The box's padding lies inside the start line; the bottom margin lies outside the box.
  const auto pad = static_cast<int>(std::round(tokens.spaceSm));
  const auto line = static_cast<int>(std::round(tokens.strokeThick));
  const auto below = static_cast<int>(std::round(tokens.spaceXs));
  // The cast relies on the constructor having installed a box layout; another type of layout there
  // would break it.
  auto* row = static_cast<QBoxLayout*>(layout());
  row->setSpacing(0);
  row->setContentsMargins(line + pad, pad, pad, pad + below);
}

// The tokens are read on each paint, while fonts and margins stay as applyLook last set them.
void ReplyQuote::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const qreal boxHeight = height() - tokens.spaceXs;
  const qreal x = layoutDirection() == Qt::RightToLeft ? width() - tokens.strokeThick : 0;
  painter.fillRect(QRectF(x, 0, tokens.strokeThick, boxHeight), tokens.accentLine());
}

}  // namespace larkspan
