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

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace larkspan {

namespace {

constexpr int kColumnWidth = EventPage::kColumnWidth;

template <class Row>
std::vector<Row*> rowsOf(QVBoxLayout* layout) {
  std::vector<Row*> out;
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* row = qobject_cast<Row*>(layout->itemAt(i)->widget()))
      out.push_back(row);
  }
  return out;
}

}  // namespace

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
  column->addWidget(circleText(QStringLiteral("From your circles and your people"),
                               theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget));
  empty_ = circleText(QStringLiteral("Nothing coming up. A get-together you make in a circle shows up here."),
                      theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget);
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_);
  const auto sectionLabel = [&](const QString& text) {
    QLabel* label = circleText(text, LarkTextStyles::captionSmall(tokens).withColor(tokens.textSecondary()),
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
  newEvent_ = circleButton(QStringLiteral("New get-together"), ButtonKind::Outlined, footer);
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
  clearLayout(upcoming_);
  clearLayout(recurring_);
  bool first = true;
  for (const auto& entry : view.upcoming()) {
    const QString location = navigation_.detail(entry.event.parentId, entry.event.id);
    upcoming_->addWidget(new GatheringRow(
        container(), entry, first, [this, location] { openRoute(this, location); }, this));
    first = false;
  }
  for (const auto& entry : view.recurring())
    recurring_->addWidget(new RecurringRow(container(), entry, clock_, this));
}

}  // namespace larkspan
