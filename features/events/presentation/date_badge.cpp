/*
 * Paints the calendar badge by hand instead of laying out labels. The constructor settles the
 * local date, the fixed size and the spoken name; each paint then reads the theme afresh, draws
 * the box and fits the two lines of text into it.
 */
#include "features/events/presentation/date_badge.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/date_labels.h"

#include <QPainter>
#include <QPainterPath>

namespace larkspan {

// The day is taken after conversion to local time, so an instant late in the evening in UTC can
// show the next day.
DateBadge::DateBadge(const QDateTime& at, bool highlighted, QWidget* parent)
    : QWidget(parent), at_(at.toLocalTime()), highlighted_(highlighted) {
  setFixedSize(sizeHint());
  setAccessibleName(weekdayLabel(at_) + QStringLiteral(" ") + dayText());
  setFocusPolicy(Qt::NoFocus);
}

QString DateBadge::weekdayText() const {
  return weekdayLabel(at_).toUpper();
}

QString DateBadge::dayText() const {
  return QString::number(at_.date().day());
}

void DateBadge::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the path, so a half-pixel inset keeps a stroke one pixel wide inside the
  // widget instead of clipping its outer half.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(box, tokens.radiusMedium, tokens.radiusMedium);
  if (highlighted_)
    painter.fillPath(outline, tokens.accentDim);
  painter.setPen(QPen(highlighted_ ? tokens.accent : tokens.border, tokens.strokeThin));
  painter.drawPath(outline);

  // Both lines scale down together when they do not fit the box.
  const LarkTextStyle overline = LarkTextStyles::overline(tokens);
  const LarkTextStyle headline = theme->textTheme.headlineSmall;
  QFont top = overline.font;
  QFont bottom = headline.font;
  const qreal room = height() - 2 * tokens.spaceXxs;
  const qreal needed = QFontMetricsF(top).height() + QFontMetricsF(bottom).height();
  if (needed > room) {
    // With 40 of room and 50 needed the scale is 0.8, and a 20 pixel font becomes 16.
    const qreal scale = room / needed;
    for (QFont* font : {&top, &bottom}) {
      // pixelSize() is -1 for a font sized in points, so such a font is scaled by its point size.
      if (font->pixelSize() > 0)
        font->setPixelSize(qMax(1, qRound(font->pixelSize() * scale)));
      else
        font->setPointSizeF(font->pointSizeF() * scale);
    }
  }
  // Measured again because the fonts may have shrunk; the pair is centred by its final height.
  const qreal topHeight = QFontMetricsF(top).height();
  const qreal bottomHeight = QFontMetricsF(bottom).height();
  const qreal start = (height() - topHeight - bottomHeight) / 2;
  painter.setFont(top);
  painter.setPen(highlighted_ ? tokens.accentLight : tokens.textMuted);
  painter.drawText(QRectF(0, start, width(), topHeight), Qt::AlignCenter, weekdayText());
  painter.setFont(bottom);
  painter.setPen(tokens.textPrimary);
  painter.drawText(QRectF(0, start + topHeight, width(), bottomHeight), Qt::AlignCenter, dayText());
}

}  // namespace larkspan
