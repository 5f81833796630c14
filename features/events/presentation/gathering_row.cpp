/*
 * Lays out one get-together as a row that acts as a button and opens it on a click or a key press.
 * The constructor places the parts that come straight from the entry, while build() follows the
 * event's answers and adds, replaces or removes the summary below the detail line. Painting puts
 * the card behind the first row and the ring around a focused one. Mouse and keyboard both end in
 * open(), which runs the callback given at construction.
 */
#include "features/events/presentation/gathering_row.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/date_labels.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/events/presentation/date_badge.h"
#include "features/events/presentation/rsvp_summary.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace larkspan {

namespace {

// The minimum width of 1 lets the layout make the label narrower than its text, so a long title is
// cut off instead of widening the row. With no text interaction the label leaves mouse events to
// the row behind it.
QLabel* oneLine(const QString& text, const LarkTextStyle& style, QWidget* parent) {
  QLabel* label = styledText(text, style, parent);
  label->setWordWrap(false);
  label->setMinimumWidth(1);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

}  // namespace

GatheringRow::GatheringRow(state::ProviderContainer& container, EventEntry entry, bool first,
                           std::function<void()> onOpen, QWidget* parent)
    : ConsumerWidget(container, parent), entry_(std::move(entry)), first_(first), onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("GatheringRow"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  const int pad = qRound(tokens.spaceSm);
  layout->setContentsMargins(pad, pad, pad, pad);
  layout->setSpacing(qRound(tokens.spaceMd));
  layout->addWidget(new DateBadge(entry_.event.startsAt.toLocalDateTime(), first_, this), 0, Qt::AlignTop);
  text_ = new QVBoxLayout;
  text_->setSpacing(qRound(tokens.spaceXxs));
  text_->addWidget(oneLine(entry_.event.title, theme->textTheme.titleMedium, this));
  line_ = oneLine(detailLine(), theme->textTheme.bodySmall.withColor(tokens.textSecondary()), this);
  text_->addWidget(line_);
  layout->addLayout(text_, 1);
  setAccessibleRole(this, QAccessible::Button);
  setAccessibleName(entry_.event.title + QStringLiteral(", ") + detailLine());
  // Comes last because build() may add the summary to text_, which has to exist and already hold
  // the title and the detail line.
  rebuild();
}

// An absent place or circle drops out together with its separator, so an entry with neither shows
// the time alone.
QString GatheringRow::detailLine() const {
  QStringList parts{clockLabel(entry_.event.startsAt.toLocalDateTime())};
  if (entry_.event.place)
    parts << *entry_.event.place;
  if (entry_.circleName)
    parts << *entry_.circleName;
  return parts.join(QStringLiteral(" \u00b7 "));
}

void GatheringRow::build() {
  const auto answers = watch(eventRsvpsProvider(EventKey(entry_.event.parentId, entry_.event.id)));
  const EventRsvps* known = answers.data();
  const bool shows = known && !known->answers().empty();
  // A summary can't be updated, so a difference in text or number of faces means a new widget. The
  // 3 must equal kFacesShown in rsvp_summary.cpp: with 5 going, faceCount() gives 3 and min(3, 5)
  // gives 3, so the faces match.
  if (summary_ && (!shows || summary_->text() != known->summary() ||
                   summary_->faceCount() != std::min(3, known->count(RsvpStatus::going)))) {
    // Clearing the pointer at once lets the next block build the replacement in the same pass,
    // while the old widget goes when control is back in the event loop.
    summary_->deleteLater();
    summary_ = nullptr;
  }
  if (shows && !summary_) {
    summary_ = new RsvpSummary(container(), *known, this);
    text_->addWidget(summary_);
  }
}

void GatheringRow::open() {
  if (onOpen_)
    onOpen_();
}

void GatheringRow::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (first_) {
    QPainterPath card;
    // A stroke is centred on its path, so the half-pixel inset keeps an outline up to 1 wide
    // inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tokens.radiusLarge,
                        tokens.radiusLarge);
    painter.fillPath(card, tokens.surface);
    painter.setPen(QPen(tokens.border, tokens.strokeThin));
    painter.drawPath(card);
  }
  if (hasFocus()) {
    painter.setPen(QPen(tokens.accent, tokens.strokeThick));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), tokens.radiusLarge, tokens.radiusLarge);
  }
}

void GatheringRow::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the row does nothing, so a press can be cancelled by dragging off.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    open();
}

void GatheringRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    open();
    return;
  }
  // Keys the row doesn't use go on to the base class, which would otherwise never see them.
  ConsumerWidget::keyPressEvent(event);
}

}  // namespace larkspan
