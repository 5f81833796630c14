/*
 * Lists the coming get-togethers and the yearly dates in two sections, each with a heading and a
 * layout of its own. The constructor makes the fixed parts and ends with a rebuild. build()
 * watches the events view, hides what is empty and hands each list to syncRows, which changes only
 * the rows that need it. The layouts are the one record of the rows on the page, so the row
 * getters read them back from there.
 */
#include "features/events/presentation/events_screen.h"
#include "features/events/presentation/event_page.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/open_route.h"
#include "core/widgets/screen_title.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/events/domain/event_providers.h"
#include "features/events/presentation/gathering_row.h"
#include "features/events/presentation/recurring_row.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace larkspan {

namespace {

constexpr int kColumnWidth = EventPage::kColumnWidth;

// Gives the rows in the order shown. Items without a widget or with another type are skipped; Row
// needs Q_OBJECT for the cast.
template <class Row>
std::vector<Row*> rowsOf(QVBoxLayout* layout) {
  std::vector<Row*> out;
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* row = qobject_cast<Row*>(layout->itemAt(i)->widget()))
      out.push_back(row);
  }
  return out;
}

// Lays out one row per entry, in order, keeping the row of every entry that did not change (an answer to one
// get-together must not remake the page's other rows) and making rows only for new or changed entries.
// `make(entry, index)` makes a row; `current(row, entry, index)` says whether a row still shows the entry
// there.
template <class Row, class Make, class Current>
void syncRows(QVBoxLayout* layout, std::span<const EventEntry> entries, Make make, Current current) {
  // Keyed by parent and event id together, so equal event ids under two parents keep separate
  // rows. Take rows A, B, C and entries B, D and a changed C: B is kept, D is made, C is made anew
  // and A is deleted.
  QHash<QString, Row*> kept;
  for (Row* row : rowsOf<Row>(layout)) {
    Row*& slot = kept[row->entry().event.parentId + u'/' + row->entry().event.id];
    // If two rows share a key, the later one is kept and the earlier one goes, so none is left
    // behind outside the layout.
    if (slot != nullptr)
      slot->deleteLater();
    slot = row;
  }
  // Deleting a layout item does not delete its widget, so the rows survive here and can be added
  // again in the new order.
  while (QLayoutItem* item = layout->takeAt(0))
    delete item;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EventEntry& entry = entries[i];
    // take() removes the row from the hash, so it is used at most once, and what remains after the
    // loop has no entry any more. An unknown key gives null.
    Row* row = kept.take(entry.event.parentId + u'/' + entry.event.id);
    if (row != nullptr && !current(row, entry, i)) {
      // deleteLater() waits for the event loop, so a row is not destroyed inside a call that is
      // still running on it.
      row->deleteLater();
      row = nullptr;
    }
    layout->addWidget(row != nullptr ? row : make(entry, i));
  }
  for (Row* stale : std::as_const(kept))
    stale->deleteLater();
}

}  // namespace

// The clock is kept by reference and must outlive the screen, as it is passed on whenever a yearly
// row is made.
EventsScreen::EventsScreen(state::ProviderContainer& container, EventNavigation navigation,
                           const base::Clock& clock, QWidget* parent)
    : ConsumerWidget(container, parent), navigation_(std::move(navigation)), clock_(clock) {
  setObjectName(QStringLiteral("EventsScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const EventPage frame = addEventPage(this, outer);
  QWidget* columnWidget = frame.columnWidget;
  QVBoxLayout* column = frame.column;
  const int pad = qRound(tokens.spaceLg);
  column->addWidget(new ScreenTitle(QStringLiteral("Events"), theme->textTheme.headlineSmall, columnWidget));
  column->addWidget(styledText(QStringLiteral("From your circles and your people"),
                               theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget));
  empty_ = styledText(QStringLiteral("Nothing coming up. A get-together you make in a circle shows up here."),
                      theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget);
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_);
  // Captures the constructor's locals by reference, so it may be used only within the constructor.
  const auto sectionLabel = [&](const QString& text) {
    QLabel* label = styledText(text, LarkTextStyles::captionSmall(tokens).withColor(tokens.textSecondary()),
                               columnWidget);
    label->setContentsMargins(0, qRound(tokens.spaceMd), 0, qRound(tokens.spaceXs));
    column->addWidget(label);
    return label;
  };
  upcomingLabel_ = sectionLabel(QStringLiteral("Coming up"));
  upcoming_ = new QVBoxLayout;
  upcoming_->setSpacing(qRound(tokens.spaceXs));
  column->addLayout(upcoming_);
  recurringLabel_ = sectionLabel(QStringLiteral("Birthdays and anniversaries"));
  recurring_ = new QVBoxLayout;
  recurring_->setSpacing(qRound(tokens.spaceXs));
  column->addLayout(recurring_);
  column->addStretch(1);

  auto* footer = new QWidget(this);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(pad, qRound(tokens.spaceSm), pad, pad);
  newEvent_ = styledButton(QStringLiteral("New get-together"), ButtonKind::Outlined, footer);
  newEvent_->setMaximumWidth(kColumnWidth - 2 * pad);
  footerLayout->addWidget(newEvent_);
  outer->addWidget(footer);
  connect(newEvent_, &QPushButton::clicked, this, [this] { openRoute(this, navigation_.newEvent); });
  rebuild();
}

std::vector<GatheringRow*> EventsScreen::gatheringRows() const {
  return rowsOf<GatheringRow>(upcoming_);
}

std::vector<RecurringRow*> EventsScreen::recurringRows() const {
  return rowsOf<RecurringRow>(recurring_);
}

// Asks for the label's own hidden flag, which holds even while the page is not on screen.
bool EventsScreen::showsEmptyText() const {
  return !empty_->isHidden();
}

bool EventsScreen::showsUpcomingSection() const {
  return !upcomingLabel_->isHidden();
}

bool EventsScreen::showsRecurringSection() const {
  return !recurringLabel_->isHidden();
}

void EventsScreen::build() {
  const EventsView view = watch(eventsProvider(std::nullopt));
  empty_->setVisible(view.upcoming().empty() && view.recurring().empty());
  upcomingLabel_->setVisible(!view.upcoming().empty());
  recurringLabel_->setVisible(!view.recurring().empty());
  syncRows<GatheringRow>(
      upcoming_, view.upcoming(),
      [this](const EventEntry& entry, size_t index) {
        // Worked out now and captured by value, because the click comes long after the entry
        // reference has ended.
        const QString location = navigation_.detail(entry.event.parentId, entry.event.id);
        return new GatheringRow(
            container(), entry, index == 0, [this, location] { openRoute(this, location); }, this);
      },
      [](const GatheringRow* row, const EventEntry& entry, size_t index) {
        // The place counts as well as the entry. When the first get-together drops out, the second
        // moves from index 1 to 0 with its entry unchanged; isFirst() is still false, so the row
        // is remade as the first.
        return row->entry() == entry && row->isFirst() == (index == 0);
      });
  // These rows do not depend on their place, so one whose entry is unchanged survives a move up or
  // down the list.
  syncRows<RecurringRow>(
      recurring_, view.recurring(),
      [this](const EventEntry& entry, size_t) { return new RecurringRow(container(), entry, clock_, this); },
      [](const RecurringRow* row, const EventEntry& entry, size_t) { return row->entry() == entry; });
}

}  // namespace larkspan
