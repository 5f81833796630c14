/*
 * Draws one circle of the inbox list and opens its chat on a left click or a key press. The
 * constructor fixes the layout by archived_: an archived row ends in a ReopenButton, another row
 * in an unread badge. build() then derives the texts from entry_ and watched providers, and
 * setEntry() runs it again when the entry changes. unreadStyled() decides the badge, the
 * accessible name and the painted frame alike, so the three agree.
 */
#include "features/circles/presentation/circle_inbox_row.h"

#include "core/theme/focus_ring.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/count_labels.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/open_route.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/circles/presentation/circle_view_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace larkspan {

ReopenButton::ReopenButton(state::ProviderContainer& container, QString circleId, QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  button_ = styledButton(QStringLiteral("Reopen"), ButtonKind::Text, this);
  layout->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, [this] { reopen(); });
  rebuild();
}

// Needs both no running request and a signed-in member, the same two conditions reopen() checks
// for itself.
void ReopenButton::build() {
  button_->setEnabled(!busy_ && watch(circleMemberUidProvider).has_value());
}

// Sets archived to false through the repository. busy_ blocks a second call until the first ends,
// and the button is enabled again after success and failure alike.
QCoro::Task<void> ReopenButton::reopen() {
  const auto uid = container().read(circleMemberUidProvider);
  if (busy_ || !uid)
    co_return;
  auto live = lifetime_.liveness();
  busy_ = true;
  rebuild();
  const auto repository = container().read(circleRepositoryProvider);
  try {
    co_await repository->setArchived(*uid, circleId_, false);
  } catch (...) {
    // Nothing is shown: the circle stays in the archived view.
  }
  // The row may be destroyed during the wait, so members are touched only after this check.
  if (!live)
    co_return;
  busy_ = false;
  rebuild();
}

CircleInboxRow::CircleInboxRow(state::ProviderContainer& container, CircleInbox entry, bool archived,
                               CircleNavigation navigation, QWidget* parent)
    : ConsumerWidget(container, parent),
      entry_(std::move(entry)),
      archived_(archived),
      navigation_(std::move(navigation)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  // Lets the row take focus by Tab or click, which keyPressEvent() depends on.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  new FocusRing(this, tokens.radiusLarge);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(qRound(tokens.spaceMd), qRound(tokens.spaceSm), qRound(tokens.spaceMd),
                          qRound(tokens.spaceSm));
  row->setSpacing(qRound(tokens.spaceMd));
  cover_ = new CircleCover(container, entry_.id, kCoverSize, false, this);
  row->addWidget(cover_);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(qRound(tokens.spaceXxs));
  auto* top = new QHBoxLayout;
  name_ = styledText(QString(), theme->textTheme.titleSmall, this);
  name_->setWordWrap(false);
  // With the Ignored policy a long name does not widen the row; the label takes the width the
  // stretch gives it, and build() shortens the text to that.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  time_ = styledText(QString(), LarkTextStyles::captionSmall(tokens), this);
  time_->setWordWrap(false);
  top->addWidget(name_, 1);
  top->addWidget(time_, 0, Qt::AlignBaseline);
  lines->addLayout(top);
  second_ = styledText(QString(), theme->textTheme.bodySmall.withColor(tokens.textSecondary()), this);
  second_->setWordWrap(false);
  second_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lines->addWidget(second_);
  row->addLayout(lines, 1);
  if (archived_) {
    row->addWidget(new ReopenButton(container, entry_.id, this));
  } else {
    // Created for rows that are not archived; otherwise badge_ stays null, which build() tests.
    badge_ = styledText(QString(), LarkTextStyles::captionSmall(tokens).withColor(tokens.textPrimary), this);
    badge_->setWordWrap(false);
    row->addWidget(badge_);
  }
  rebuild();
}

// An equal entry returns early, which spares a rebuild when the list passes the same data again.
void CircleInboxRow::setEntry(const CircleInbox& entry) {
  if (entry == entry_)
    return;
  entry_ = entry;
  rebuild();
}

// Returns the text as shown, so a long name comes back shortened with an ellipsis.
QString CircleInboxRow::title() const {
  return name_->text();
}

QString CircleInboxRow::secondLine() const {
  return second_->text();
}

void CircleInboxRow::build() {
  QString name = entry_.name;
  // For a direct circle the partner's display name replaces the entry's name. Until that profile
  // has data, or if it holds none, the entry's name remains.
  if (const auto partner = watch(directPartnerProvider(entry_.id))) {
    const auto profile = watch(circlePersonProfileProvider(*partner));
    if (profile.data() && *profile.data())
      name = (*profile.data())->displayName;
  }
  const QFontMetrics metrics(name_->font());
  // The floor of 40 keeps some text while the label has little or no width: a width of 0 elides to
  // 40 pixels, a width of 200 to 200.
  name_->setText(metrics.elidedText(name, Qt::ElideRight, qMax(40, name_->width())));
  time_->setText(relativeTimeLabel(entry_.updatedAt.toLocalDateTime()));
  QString second;
  if (archived_) {
    // Details are watched just for archived rows. Until they load, both counts are passed as 0.
    const auto details = watch(circleDetailsProvider(entry_.id));
    const Circle* circle = details.data() && *details.data() ? &**details.data() : nullptr;
    second = mediaCountLabel(circle ? circle->photoCount : 0, circle ? circle->videoCount : 0);
  } else {
    second = entry_.lastMessagePreview.value_or(QStringLiteral("Start a conversation"));
  }
  second_->setText(second);
  if (badge_) {
    badge_->setVisible(unreadStyled());
    badge_->setText(groupedNumber(entry_.unreadCount));
  }
  // Uses the full name rather than the shortened label. A circle called Hikers with 3 unread
  // messages is announced as "Hikers, 3 unread".
  setAccessibleName(unreadStyled() ? name + QStringLiteral(", ") + groupedNumber(entry_.unreadCount) +
                                         QStringLiteral(" unread")
                                   : name);
  // The frame is painted by this widget and not by a label, so a change in unread state needs its
  // own repaint.
  update();
}

void CircleInboxRow::paintEvent(QPaintEvent*) {
  if (!unreadStyled())
    return;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the rectangle moves in by half the stroke to keep the line
  // inside the widget; a stroke of 2 moves it by 1.
  const qreal half = tokens.strokeThin / 2;
  painter.setPen(QPen(tokens.border, tokens.strokeThin));
  painter.setBrush(tokens.surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), tokens.radiusLarge,
                          tokens.radiusLarge);
}

void CircleInboxRow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row does not open it, so a press can be abandoned by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    open();
}

void CircleInboxRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    open();
    return;
  }
  // Other keys go to the base class, so that they are not swallowed here.
  ConsumerWidget::keyPressEvent(event);
}

void CircleInboxRow::open() {
  openRoute(this, navigation_.chat(entry_.id));
}

}  // namespace larkspan
