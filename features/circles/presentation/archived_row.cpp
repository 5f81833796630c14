/*
 * Draws an outlined, clickable row that leads to the archived circles and sums up what they hold.
 * build() watches the totals and writes them to the label and the accessible name, while the mouse
 * and key handlers both open the location given at construction.
 */
#include "features/circles/presentation/archived_row.h"

#include "core/theme/focus_ring.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/count_labels.h"
#include "core/widgets/open_route.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace larkspan {

ArchivedRow::ArchivedRow(state::ProviderContainer& container, QString archivedLocation, QWidget* parent)
    : ConsumerWidget(container, parent), archivedLocation_(std::move(archivedLocation)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  // Lets the row take focus by Tab as well as by click; without focus keyPressEvent would not be
  // reached from the keyboard.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  new FocusRing(this, tokens.radiusLarge);
  auto* row = new QHBoxLayout(this);
  const int pad = qRound(tokens.spaceMd);
  row->setContentsMargins(pad, pad, pad, pad);
  auto* lines = new QVBoxLayout;
  lines->addWidget(styledText(QStringLiteral("Archived"), AppTheme::of(this)->textTheme.titleSmall, this));
  summary_ = styledText(QString(), LarkTextStyles::captionSmall(tokens), this);
  lines->addWidget(summary_);
  row->addLayout(lines, 1);
  row->addWidget(styledText(QStringLiteral("›"), AppTheme::of(this)->textTheme.titleMedium, this));
  rebuild();
}

// Reads the label back, so it gives the text the last build() set.
QString ArchivedRow::summary() const {
  return summary_->text();
}

void ArchivedRow::build() {
  const ArchivedHoldings holdings = watch(archivedHoldingsProvider);
  summary_->setText(archivedHoldingsLabel(holdings.circles, holdings.photos));
  // Built from the label just set, so a screen reader hears the same totals as are shown.
  setAccessibleName(QStringLiteral("Archived, ") + summary_->text());
}

void ArchivedRow::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half the stroke is taken off each side so that the centred pen is not clipped at the widget's
  // edge.
  const qreal half = tokens.strokeThin / 2;
  painter.setPen(QPen(tokens.border, tokens.strokeThin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), tokens.radiusLarge,
                          tokens.radiusLarge);
}

void ArchivedRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    openRoute(this, archivedLocation_);
}

// Return, keypad Enter and Space act like a left click and end here. Other keys go to the base
// class so that the row does not swallow them.
void ArchivedRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    openRoute(this, archivedLocation_);
    return;
  }
  ConsumerWidget::keyPressEvent(event);
}

}  // namespace larkspan
