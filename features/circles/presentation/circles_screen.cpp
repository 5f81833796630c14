#include "features/circles/presentation/circles_screen.h"

#include "core/theme/lark_layout.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/archive_prompt_card.h"
#include "features/circles/presentation/archived_row.h"
#include "features/circles/presentation/circle_inbox_row.h"
#include "features/circles/presentation/circle_view_parts.h"

#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

namespace {

constexpr int kColumnWidth = 480;

// The summary line: the cards' count when there are cards, else the rows and how many have unread messages.
QString summaryLine(const std::vector<CircleInbox>& rows, size_t cards) {
  if (cards > 0)
    return QString::number(cards) + QStringLiteral(" ready to archive");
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
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (archived_) {
    outer->addWidget(new TextNavBar(QStringLiteral("Circles"), navigation_.circles, this));
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll, 1);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  auto* centre = new QHBoxLayout(page);
  auto* columnWidget = new QWidget(page);
  columnWidget->setMaximumWidth(kColumnWidth);
  centre->addWidget(columnWidget);
  auto* column = new QVBoxLayout(columnWidget);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(qRound(tokens.spaceMd));

  column->addWidget(
      new ScreenTitle(archived_ ? QStringLiteral("Archived circles") : QStringLiteral("Circles"),
                      theme->textTheme.headlineSmall, columnWidget));
  column->addWidget(circleText(archived_
                                   ? QStringLiteral("Open a circle to catch up. Nothing in it was deleted.")
                                   : QStringLiteral("Private spaces for your people."),
                               theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget));
  if (!archived_) {
    newCircle_ = circleButton(QStringLiteral("New circle"), ButtonKind::Primary, columnWidget);
    connect(newCircle_, &QPushButton::clicked, this, [this] { openRoute(this, navigation_.newCircle); });
    column->addWidget(newCircle_);
  }
  cards_ = new QVBoxLayout;
  cards_->setSpacing(qRound(tokens.spaceXs));
  column->addLayout(cards_);
  loading_ = circleProgressBar(QStringLiteral("Loading circles"), columnWidget);
  column->addWidget(loading_);
  error_ = new InlineError(QStringLiteral("Could not load your circles."), columnWidget);
  column->addWidget(error_);
  retry_ = circleButton(QStringLiteral("Try again"), ButtonKind::Text, columnWidget);
  connect(retry_, &QPushButton::clicked, this, [this] { this->container().invalidate(myCirclesProvider); });
  column->addWidget(retry_);
  summary_ = circleText(QString(), LarkTextStyles::overlineSmall(tokens), columnWidget);
  column->addWidget(summary_);
  empty_ =
      circleText(archived_ ? QStringLiteral("No archived circles.")
                           : QStringLiteral("Create a circle with your connections to start a conversation."),
                 theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget);
  column->addWidget(empty_);
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(qRound(tokens.spaceXs));
  column->addLayout(rowsLayout_);
  if (!archived_) {
    archivedRow_ = new ArchivedRow(container, navigation_.archived, columnWidget);
    column->addWidget(archivedRow_);
  }
  column->addStretch(1);
  rebuild();
}

QString CirclesScreen::summary() const {
  return summary_->isHidden() ? QString() : summary_->text();
}

std::vector<CircleInboxRow*> CirclesScreen::rows() const {
  std::vector<CircleInboxRow*> out;
  for (int i = 0; i < rowsLayout_->count(); ++i) {
    if (auto* row = qobject_cast<CircleInboxRow*>(rowsLayout_->itemAt(i)->widget()))
      out.push_back(row);
  }
  return out;
}

void CirclesScreen::resizeEvent(QResizeEvent* event) {
  ConsumerWidget::resizeEvent(event);
  if (newCircle_)
    newCircle_->setVisible(!LarkLayout::isWide(this));
}

void CirclesScreen::build() {
  const auto listed = watch(listedCirclesProvider);
  std::vector<CircleInbox> ready;
  if (!archived_)
    ready = watch(archiveReadyProvider(std::nullopt));

  // The archive cards, kept per circle.
  QHash<QString, ArchivePromptCard*> cards;
  while (cards_->count() > 0)
    delete cards_->takeAt(0);
  for (const auto& entry : ready) {
    ArchivePromptCard* card = cardsById_.take(entry.id);
    if (!card)
      card = new ArchivePromptCard(container(), entry, this);
    cards.insert(entry.id, card);
    cards_->addWidget(card);
  }
  for (ArchivePromptCard* gone : std::as_const(cardsById_))
    gone->deleteLater();
  cardsById_ = cards;

  const bool failed = !listed.data() && listed.hasError() && !listed.isLoading();
  loading_->setVisible(!listed.data() && !failed);
  error_->setVisible(failed);
  retry_->setVisible(failed);
  std::vector<CircleInbox> rows;
  if (const auto* entries = listed.data()) {
    for (const auto& entry : *entries) {
      if (entry.archivedAt.has_value() == archived_ && !cardsById_.contains(entry.id))
        rows.push_back(entry);
    }
  }
  const bool loaded = listed.data() != nullptr;
  const bool nothing = loaded && rows.empty() && ready.empty();
  empty_->setVisible(nothing);
  summary_->setVisible(loaded && !nothing);
  summary_->setText(summaryLine(rows, ready.size()));
  showRows(rows);
}

void CirclesScreen::showRows(const std::vector<CircleInbox>& rows) {
  QHash<QString, CircleInboxRow*> kept;
  while (rowsLayout_->count() > 0)
    delete rowsLayout_->takeAt(0);
  for (const auto& entry : rows) {
    CircleInboxRow* row = rows_.take(entry.id);
    if (row)
      row->setEntry(entry);
    else
      row = new CircleInboxRow(container(), entry, archived_, navigation_, this);
    kept.insert(entry.id, row);
    rowsLayout_->addWidget(row);
  }
  for (CircleInboxRow* gone : std::as_const(rows_))
    gone->deleteLater();
  rows_ = kept;
  // Keyboard focus follows the reading order: the new-circle button, the cards, the rows, the archived row.
  QWidget* previous = newCircle_;
  auto chain = [&previous](QWidget* next) {
    if (previous)
      QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (int i = 0; i < cards_->count(); ++i)
    chain(cards_->itemAt(i)->widget());
  for (int i = 0; i < rowsLayout_->count(); ++i)
    chain(rowsLayout_->itemAt(i)->widget());
  if (archivedRow_)
    chain(archivedRow_);
}

}  // namespace larkspan
