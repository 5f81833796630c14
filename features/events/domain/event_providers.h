#pragma once

#include "features/events/domain/circle_event.h"
#include "features/events/domain/event_repository.h"
#include "platform/state/family.h"
#include "platform/state/notifier.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

// The get-together state the event screens read. Presentation sees only these declarations; the definitions
// are in features/events/providers, which the app links. Circle-scoped sources stand under the circle
// access rule, the member's own yearly dates under the member gate: while either says no they yield their
// empty value and query nothing.

namespace larkspan {

// Keep-alive: the repository over the document database, with the signed-in uid asked at each write.
extern const state::Provider<std::shared_ptr<EventRepository>> eventRepositoryProvider;

using EventKey = std::pair<QString, QString>;  // (circle id, event id)

extern const state::StreamProviderFamily<QString, std::vector<CircleEvent>> circleEventsProvider;
extern const state::StreamProvider<std::vector<CircleEvent>> myEventsProvider;
extern const state::StreamProviderFamily<EventKey, std::optional<CircleEvent>> circleEventProvider;
extern const state::StreamProviderFamily<EventKey, EventRsvps> eventRsvpsProvider;

// One event as the events view lists it, with the name of the circle it came from (none for one's own
// yearly dates).
struct EventEntry {
  CircleEvent event;
  std::optional<QString> circleName;

  bool isGathering() const { return event.isGathering(); }
  friend bool operator==(const EventEntry&, const EventEntry&) = default;
};

struct EventsView {
  std::vector<EventEntry> upcomingEntries;   // get-togethers not ended, soonest start first
  std::vector<EventEntry> recurringEntries;  // yearly dates, soonest next turn first

  std::span<const EventEntry> upcoming() const { return upcomingEntries; }
  std::span<const EventEntry> recurring() const { return recurringEntries; }
  friend bool operator==(const EventsView&, const EventsView&) = default;
};

// The member's upcoming get-togethers from every listed, unarchived circle and their own yearly dates. Built
// again whenever a source changes; reads the time only then (no timer). Sources that load or fail add
// nothing, so the view never fails or waits.
class Events : public state::Notifier<EventsView> {
 public:
  explicit Events(std::optional<QDateTime> at) : at_(std::move(at)) {}

  // Local midnight of the yearly date's next turn that is today or later.
  static QDateTime nextTurn(const CircleEvent& event, const QDateTime& now);

 protected:
  EventsView build() override;

 private:
  std::optional<QDateTime> at_;
};

// Keyed by a reference time; none (what the screens pass) means the current time at each build.
extern const state::NotifierProviderFamily<std::optional<QDateTime>, Events> eventsProvider;

// Answers get-togethers and creates get-togethers and yearly dates. Each action gives the sentence to show,
// or none on success, and never throws; it keeps its provider alive until it ends.
class EventComposer : public state::Notifier<std::monostate> {
 public:
  QCoro::Task<std::optional<QString>> answer(QString circleId, QString eventId, RsvpStatus status);
  QCoro::Task<std::optional<QString>> createGathering(QString circleId, QString eventId, QString title,
                                                      DateTime startsAt, DateTime endsAt, QString place);
  QCoro::Task<std::optional<QString>> createRecurring(QString eventId, DateTime startsAt, QString title);

 protected:
  std::monostate build() override { return {}; }

 private:
  QCoro::Task<std::optional<QString>> answerNow(QString circleId, QString eventId, RsvpStatus status);
  QCoro::Task<std::optional<QString>> createGatheringNow(QString circleId, QString eventId, QString title,
                                                         DateTime startsAt, DateTime endsAt, QString place);
  QCoro::Task<std::optional<QString>> createRecurringNow(QString eventId, DateTime startsAt, QString title);
  // Logs the telemetry event while the provider is alive.
  void count(const QString& event, const QVariantMap& parameters);
};
extern const state::NotifierProvider<EventComposer> eventComposerProvider;

// The default length of a get-together: it shows as finished three hours after it starts.
constexpr qint64 kGatheringSeconds = 10800;

}  // namespace larkspan
