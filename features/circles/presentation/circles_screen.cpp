/*
 * Shows either the current or the archived circles, with one class serving both through archived_.
 * The constructor makes the fixed widgets once; build() then reads the providers, brings the
 * archive cards up to date, filters the entries into rows and sets the status, summary and empty
 * texts. It ends in showRows(), which hands the rows to the row list and links the tab order
 * through the whole page. The new-circle button, avatar button and archived row stay null in the
 * archived view, so code that uses them must allow for that.
 */
#include "features/circles/presentation/circles_screen.h"

#include "core/theme/lark_layout.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/open_route.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/archive_prompt_card.h"
#include "features/circles/presentation/archived_row.h"
#include "features/circles/presentation/circle_inbox_row.h"
#include "features/circles/presentation/circle_load_status.h"
#include "features/circles/presentation/circle_row_list.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/profile/presentation/account_avatar_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

namespace {

// The summary line: the cards' count when there are cards, else the rows and how many have unread messages.
QString summaryLine(const std::vector<CircleInbox>& rows, size_t cards) {
  if (cards > 0)
    return QString::number(cards) + QStringLiteral(" ready to archive");
  // Counts circles with something unread, not messages: three rows with 2, 0 and 1 unread give "3
  // circles · 2 unread".
  const auto unread =
      std::count_if(rows.begin(), rows.end(), [](const CircleInbox& e) { return e.unreadCount > 0; });
  return QString::number(rows.size()) +
         (rows.size() == 1 ? QStringLiteral(" circle") : QStringLiteral(" circles")) + QStringLiteral(" · ") +
         QString::number(unread) + QStringLiteral(" unread");
}

}  // namespace

CirclesScreen::CirclesScreen(state::ProviderContainer& container, bool archived, CircleNavigation navigation,
                             QWidget* parent)
    : ConsumerWidget(container, parent), archived_(archived), navigation_(std::move(navigation)) {
  setObjectName(archived_ ? QStringLiteral("ArchivedCirclesScreen") : QStringLiteral("CirclesScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  SettingsLayout* frame =
      circlePage(this, archived_ ? new TextNavBar(QStringLiteral("Circles"), navigation_.circles) : nullptr,
                 archived_ ? QStringLiteral("Archived circles") : QStringLiteral("Circles"));
  QVBoxLayout* column = frame->column();
  QWidget* columnWidget = column->parentWidget();

  auto* intro = new QHBoxLayout;
  intro->setContentsMargins(0, 0, 0, 0);
  intro->addWidget(
      styledText(archived_ ? QStringLiteral("Open a circle to catch up. Nothing in it was deleted.")
                           : QStringLiteral("Private spaces for your people."),
                 theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget),
      1);
  if (!archived_) {
    // On a narrow window the rail is gone: the member's own avatar leads to the settings.
    account_ = new AccountAvatarButton(container, navigation_.settings, columnWidget);
    intro->addWidget(account_, 0, Qt::AlignVCenter);
  }
  column->addLayout(intro);
  if (!archived_) {
    newCircle_ = styledButton(QStringLiteral("New circle"), ButtonKind::Primary, columnWidget);
    connect(newCircle_, &QPushButton::clicked, this, [this] { openRoute(this, navigation_.newCircle); });
    column->addWidget(newCircle_);
  }
  // Starts empty; build() fills it, and its place here keeps the cards above the status, summary
  // and rows.
  cards_ = new QVBoxLayout;
  cards_->setSpacing(qRound(tokens.spaceXs));
  column->addLayout(cards_);
  status_ = new CircleLoadStatus(
      QStringLiteral("Loading circles"), QStringLiteral("Could not load your circles."),
      QStringLiteral("Try again"), [this] { this->container().invalidate(myCirclesProvider); }, columnWidget);
  column->addWidget(status_);
  summary_ = styledText(QString(), LarkTextStyles::overlineSmall(tokens), columnWidget);
  column->addWidget(summary_);
  empty_ =
      styledText(archived_ ? QStringLiteral("No archived circles.")
                           : QStringLiteral("Create a circle with your connections to start a conversation."),
                 theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget);
  column->addWidget(empty_);
  rows_ = new CircleRowList(container, archived_, navigation_, columnWidget);
  column->addWidget(rows_);
  if (!archived_) {
    archivedRow_ = new ArchivedRow(container, navigation_.archived, columnWidget);
    column->addWidget(archivedRow_);
  }
  column->addStretch(1);
  // Must come last, since build() uses the status, texts and row list made above.
  rebuild();
}

QString CirclesScreen::summary() const {
  // isHidden() tells whether the label itself was hidden, so the summary can be read even while
  // the screen is not shown; isVisible() would be false then.
  return summary_->isHidden() ? QString() : summary_->text();
}

std::vector<CircleInboxRow*> CirclesScreen::rows() const {
  return rows_->rows();
}

const std::vector<CircleInbox>& CirclesScreen::listed() const {
  return rows_->entries();
}

void CirclesScreen::resizeEvent(QResizeEvent* event) {
  ConsumerWidget::resizeEvent(event);
  // The button and the avatar appear on narrow windows and give way on wide ones. Both are null in
  // the archived view.
  if (newCircle_)
    newCircle_->setVisible(!LarkLayout::isWide(this));
  if (account_)
    account_->setVisible(!LarkLayout::isWide(this));
}

void CirclesScreen::build() {
  const auto listed = watch(listedCirclesProvider);
  std::vector<CircleInbox> ready;
  // In the archived view ready stays empty, so no cards are made and no entry is held back from
  // the rows below.
  if (!archived_)
    ready = watch(archiveReadyProvider(std::nullopt));

  // The archive cards, kept per circle.
  QHash<QString, ArchivePromptCard*> cards;
  // This deletes the layout items, not the card widgets, which cardsById_ still holds and the loop
  // below adds again in the new order.
  while (cards_->count() > 0)
    delete cards_->takeAt(0);
  for (const auto& entry : ready) {
    // Taking a card out marks it as still wanted; whatever remains in cardsById_ after the loop
    // belongs to circles no longer ready and is deleted.
    ArchivePromptCard* card = cardsById_.take(entry.id);
    if (!card)
      card = new ArchivePromptCard(container(), entry, this);
    cards.insert(entry.id, card);
    cards_->addWidget(card);
  }
  for (ArchivePromptCard* gone : std::as_const(cardsById_))
    gone->deleteLater();
  // Must be set before the rows are filtered, because the filter looks up the current cards here.
  cardsById_ = cards;

  const bool loaded = status_->follow(listed);
  std::vector<CircleInbox> rows;
  if (const auto* entries = listed.data()) {
    for (const auto& entry : *entries) {
      // An entry belongs here when its archived state matches the view: with archivedAt set it
      // passes in the archived view and is left out of the main one. A circle that has a card gets
      // no row, so it does not appear twice.
      if (entry.archivedAt.has_value() == archived_ && !cardsById_.contains(entry.id))
        rows.push_back(entry);
    }
  }
  // Waits for loaded, so that the empty text does not appear while the circles are still on their
  // way or could not be read.
  const bool nothing = loaded && rows.empty() && ready.empty();
  empty_->setVisible(nothing);
  summary_->setVisible(loaded && !nothing);
  summary_->setText(summaryLine(rows, ready.size()));
  showRows(std::move(rows));
}

void CirclesScreen::showRows(std::vector<CircleInbox> rows) {
  // The entries go in first, so that the rows exist when the tab order is linked at the end.
  rows_->setEntries(std::move(rows));
  // Keyboard focus follows the reading order: the new-circle button, the cards, the rows, the archived row.
  QWidget* previous = newCircle_;
  for (int i = 0; i < cards_->count(); ++i) {
    QWidget* card = cards_->itemAt(i)->widget();
    if (previous)
      QWidget::setTabOrder(previous, card);
    previous = card;
  }
  // By now previous is the last card, else the new-circle button, else null. With cards A and B
  // the order runs button, A, B, the rows, then the archived row. The list keeps both ends to link
  // again when scrolling changes its rows.
  rows_->setTabNeighbours(previous, archivedRow_);
}

}  // namespace larkspan
