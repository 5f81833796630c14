/*
 * Stacks two wrapped labels inside themed padding and paints the card's surface behind them.
 * Spacing and text styles are taken from the parent's theme at construction, while the surface is
 * looked up again at every paint.
 */
#include "core/widgets/info_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/widgets/wrapped_label.h"

namespace larkspan {

InfoCard::InfoCard(const QString& title, const QString& body, QWidget* parent)
    : QWidget(parent), title_(title) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const AppThemePtr theme = AppTheme::of(parent);
  auto* column = new QVBoxLayout(this);
  const auto horizontal = static_cast<int>(std::round(tokens.spaceLg));
  const auto vertical = static_cast<int>(std::round(tokens.spaceMd));
  column->setContentsMargins(horizontal, vertical, horizontal, vertical);
  column->setSpacing(static_cast<int>(std::round(tokens.spaceXs)));

  titleLabel_ = new WrappedLabel(title.toUpper(), this);
  // Without this QLabel would guess the format and could render markup found in the title.
  titleLabel_->setTextFormat(Qt::PlainText);
  // Keeps the original case for screen readers, which would otherwise be given the upper-cased
  // text.
  titleLabel_->setAccessibleName(title);
  applyTextStyle(titleLabel_, LarkTextStyles::overline(tokens).withColor(tokens.link()));

  bodyLabel_ = new WrappedLabel(body, this);
  bodyLabel_->setTextFormat(Qt::PlainText);
  applyTextStyle(bodyLabel_, theme->textTheme.labelLarge.withColor(tokens.textSecondary()));

  column->addWidget(titleLabel_);
  column->addWidget(bodyLabel_);
  // Maximum makes the hinted height a ceiling, so a tall layout does not stretch the card.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void InfoCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, QRectF(rect()), AppTheme::of(this)->card);
}

}  // namespace larkspan
