/*
 * Assembles the settings page frame and the pieces that fill it. The constructor nests a vertical
 * page, a scroll area, a wrapper and a width-capped content widget, then puts the title first in
 * column_, so what owners append through column() or addGap() lands below it in call order. Rows
 * are buttons that draw themselves and run the owner's callback on a click.
 */
#include "core/widgets/settings_layout.h"

#include "core/theme/app_theme.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/screen_title.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

SettingsLayout::SettingsLayout(QWidget* topBar, const QString& title, QWidget* parent)
    : QWidget(parent), topBar_(topBar) {
  const LarkTokens t = LarkTokens::builtIn();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  if (topBar_)
    page->addWidget(topBar_);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the wrapper follow the viewport's width; without it the column would keep its own
  // preferred size when the window is resized.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* outer = new QWidget;
  outer->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  content->setMaximumWidth(kMaxWidth);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // No horizontal alignment: the column takes the width up to its maximum and is centred beyond it (with one,
  // the layout would keep it as narrow as its widest child asks).
  centre->addWidget(content, 1, Qt::AlignTop);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(static_cast<int>(t.spaceLg), static_cast<int>(t.spaceMd),
                              static_cast<int>(t.spaceLg), static_cast<int>(t.spaceXl));
  column_->setSpacing(0);
  column_->addWidget(settingsTitle(title));
  scroll->setWidget(outer);
  page->addWidget(scroll, 1);
}

// Layout spacing is in whole pixels: 12.8 becomes 12, and a negative size becomes 0.
void SettingsLayout::addGap(qreal size) {
  column_->addSpacing(static_cast<int>(std::max<qreal>(0, size)));
}

void SettingsLayout::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), LarkTokensContext::tokens(this).canvas);
}

SettingsRow::SettingsRow(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QPushButton(label, parent), onTap_(std::move(onTap)) {
  setFlat(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  new FocusRing(this, LarkTokens::builtIn().radiusMedium);
  connect(this, &QPushButton::clicked, this, [this] {
    if (onTap_)
      onTap_();
  });
}

// The line height plus 16, but never under 48: a 24 high line gives 40 and so 48, a 40 high line
// gives 56.
QSize SettingsRow::sizeHint() const {
  const LarkTextStyle style = AppTheme::of(this)->textTheme.bodyLarge;
  return {200, std::max(48, static_cast<int>(style.lineHeightPixels()) + 16)};
}

void SettingsRow::paintEvent(QPaintEvent*) {
  const LarkTokens t = LarkTokensContext::tokens(this);
  const LarkTextStyle style = AppTheme::of(this)->textTheme.bodyLarge;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  // A strip this wide at the right edge is kept for the chevron, and the label stops spaceSm
  // before it. In a 200 wide row the chevron's centre is at 192.
  const qreal chevron = 16;
  drawTextLine(painter, QRectF(0, 0, box.width() - chevron - t.spaceSm, box.height()), text(), style);
  // The chevron: decoration beside the label, which already says where the row leads.
  QPen pen(t.textMuted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  const QPointF c(box.width() - chevron / 2, box.height() / 2);
  painter.drawPolyline(QPolygonF({c + QPointF(-3, -5), c + QPointF(2, 0), c + QPointF(-3, 5)}));
}

// The column already insets its children by spaceLg, so only the difference up to spaceXl is added
// here. The row is returned without a parent: the caller must put it in a layout or delete it.
QWidget* settingsTitle(const QString& title) {
  const LarkTokens t = LarkTokens::builtIn();
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(static_cast<int>(t.spaceXl - t.spaceLg), 0, 0, 0);
  layout->addWidget(new ScreenTitle(title, AppTheme::of(nullptr)->textTheme.displaySmall));
  return row;
}

// Plain text keeps any markup characters in the heading literal. The label has no parent until the
// caller adds it to a layout.
QWidget* settingsHeading(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  applyTextStyle(label, AppTheme::of(nullptr)->textTheme.labelMedium);
  return label;
}

}  // namespace larkspan
