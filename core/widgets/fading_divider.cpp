/*
 * Lays out a row of hairline, gap, label, gap and hairline, and keeps the label from crowding out
 * the lines. Each resize derives a new width limit for the label from the row, and the label
 * elides its text to the width it then gets. The hairlines look up their colour at every paint,
 * while the gaps and the text style are taken once, in the constructor.
 */
#include "core/widgets/fading_divider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/widgets/accessible_node.h"

namespace larkspan {
namespace {

// The divider's label gives way to its row: it asks for no minimum width and elides what does not fit.
class DividerLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // QLabel's own minimum would hold the row at least as wide as the unwrapped text.
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignCenter, shown);
  }
};

}  // namespace

FadingHairline::FadingHairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(static_cast<int>(std::round(LarkTokens::builtIn().strokeThin)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(0);
  setAccessibilityHidden(this);
}

void FadingHairline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor line = LarkTokensContext::tokens(this).border;
  // The ends keep the line's red, green and blue with alpha 0, so only the opacity changes along
  // the width.
  QColor clear = line;
  clear.setAlpha(0);
  QLinearGradient mask(0, 0, width(), 0);
  mask.setColorAt(0, clear);
  mask.setColorAt(0.5, line);
  mask.setColorAt(1, clear);
  painter.fillRect(rect(), mask);
}

FadingDivider::FadingDivider(const QString& label, QWidget* parent)
    : QWidget(parent), label_(new DividerLabel(label)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setTextFormat(Qt::PlainText);
  // Maximum makes the size hint an upper limit, so spare width goes to the hairlines.
  label_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  applyTextStyle(label_, AppTheme::of(this)->textTheme.labelMedium);
  const int gap = static_cast<int>(std::round(tokens.spaceSm));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new FadingHairline, 1, Qt::AlignVCenter);
  layout->addSpacing(gap);
  layout->addWidget(label_, 0, Qt::AlignCenter);
  layout->addSpacing(gap);
  layout->addWidget(new FadingHairline, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

qreal FadingDivider::labelMaxWidth(qreal rowWidth, const QWidget* context) {
  const LarkTokens tokens = LarkTokensContext::tokens(context);
  // With spaceXl 32 and spaceSm 8, a row of 300 leaves 220, and a row of 60 leaves 0 instead of
  // -20.
  return std::max<qreal>(0, rowWidth - 2 * (tokens.spaceXl + tokens.spaceSm));
}

void FadingDivider::resizeEvent(QResizeEvent* event) {
  label_->setMaximumWidth(static_cast<int>(std::floor(labelMaxWidth(width(), this))));
  QWidget::resizeEvent(event);
}

}  // namespace larkspan
