/*
 * Builds the events view by collecting events from the listed circles and from the member's own
 * list, then splitting them into upcoming gatherings and recurring entries, both sorted by time.
 * Sources without data yet add nothing, and since they are watched, the view is built again as
 * they deliver.
 */
#include "features/circles/domain/circle_providers.h"
#include "features/events/domain/event_calendar.h"
#include "features/events/domain/event_providers.h"

#include <algorithm>

namespace larkspan {

QDateTime Events::nextTurn(const CircleEvent& event, const QDateTime& now) {
  return nextTurnOf(event.startsAt, now);
}

EventsView Events::build() {
  state::Ref& r = ref();
  const QDateTime nowLocal = at_.value_or(QDateTime::currentDateTime()).toLocalTime();
  const DateTime now = DateTime::fromQDateTime(nowLocal);
  std::vector<EventEntry> entries;
  const auto listed = r.watch(listedCirclesProvider);
  if (const auto* circles = listed.data()) {
    for (const auto& circle : *circles) {
      // Skipped before the watch, so an archived circle's events are not subscribed to from here.
      if (circle.archivedAt)
        continue;
      const auto events = r.watch(circleEventsProvider(circle.id));
      if (const auto* list = events.data()) {
        for (const auto& event : *list)
          entries.push_back(EventEntry{event, circle.name});
      }
    }
  }
  const auto mine = r.watch(myEventsProvider);
  if (const auto* list = mine.data()) {
    for (const auto& event : *list)
      entries.push_back(EventEntry{event, std::nullopt});
  }

  EventsView view;
  std::vector<std::pair<QDateTime, EventEntry>> turns;
  for (auto& entry : entries) {
    // A gathering stays until its end has passed: one ending exactly now is kept, and one without
    // an end is kept however old its start.
    if (entry.isGathering()) {
      if (!entry.event.endsAt || *entry.event.endsAt >= now)
        view.upcomingEntries.push_back(std::move(entry));
    } else {
      // std::move is only a cast here; the entry is moved when the pair is built, after nextTurn
      // has read it.
      turns.emplace_back(nextTurn(entry.event, nowLocal), std::move(entry));
    }
  }
  std::stable_sort(
      view.upcomingEntries.begin(), view.upcomingEntries.end(),
      [](const EventEntry& a, const EventEntry& b) { return a.event.startsAt < b.event.startsAt; });
  std::stable_sort(turns.begin(), turns.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [turn, entry] : turns)
    view.recurringEntries.push_back(std::move(entry));
  return view;
}

}  // namespace larkspan
