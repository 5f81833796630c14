/*
 * Lets a test drive both sides of an event repository. The accessors and the watch methods look up
 * the same map entries, so a value added to a controller reaches whoever watches that circle, user
 * or event. Every write goes through one private method that stores its arguments and then calls
 * the hook. Nothing leads from the writes back to the reads: a test that expects a write to show
 * up has to feed the new snapshot itself.
 */
#pragma once

#include "features/events/domain/event_repository.h"
#include "platform/state/stream_controller.h"

#include <functional>
#include <map>
#include <utility>

namespace larkspan::testing {

// A repository whose live reads are controllers a test feeds, one per source, and whose writes are recorded
// and answered by `answer` (which throws to fail). A write can be held until the test releases it.
class FakeEventRepository final : public EventRepository {
 public:
  // One type for the three writes, so fields that a write does not have keep their defaults. A
  // null `status` means a withdrawn answer only when `name` is "rsvp".
  struct Write {
    QString name;  // "rsvp", "createEvent", "createMyEvent"
    QString parentId;
    QString eventId;
    std::optional<RsvpStatus> status;
    QString title;
    QString place;
    DateTime startsAt;
    DateTime endsAt;
  };

  // Creates the controller on first use, so a test can feed or inspect a source before anything
  // watches it. References into a `std::map` stay valid when other entries are added, so the
  // result can be kept.
  state::StreamController<std::vector<CircleEvent>>& circleEvents(const QString& circleId) {
    return circleEvents_[circleId];
  }
  state::StreamController<std::vector<CircleEvent>>& myEvents(const QString& uid) { return myEvents_[uid]; }
  state::StreamController<std::optional<CircleEvent>>& event(const QString& circleId,
                                                             const QString& eventId) {
    return events_[{circleId, eventId}];
  }
  state::StreamController<EventRsvps>& rsvps(const QString& circleId, const QString& eventId) {
    return rsvps_[{circleId, eventId}];
  }

  // Counts calls to the watch methods, whether or not the stream is then listened to.
  int reads = 0;
  std::vector<Write> writes;
  std::function<void(const Write&)> answer;

  state::Stream<std::vector<CircleEvent>> watchCircleEvents(QString circleId) override {
    ++reads;
    return circleEvents_[circleId].stream();
  }
  state::Stream<std::vector<CircleEvent>> watchMyEvents(QString uid) override {
    ++reads;
    return myEvents_[uid].stream();
  }
  state::Stream<std::optional<CircleEvent>> watchEvent(QString circleId, QString eventId) override {
    ++reads;
    return events_[{circleId, eventId}].stream();
  }
  state::Stream<EventRsvps> watchRsvps(QString circleId, QString eventId) override {
    ++reads;
    return rsvps_[{circleId, eventId}].stream();
  }

  QCoro::Task<void> rsvp(QString circleId, QString eventId, std::optional<RsvpStatus> status) override {
    // Because of the `co_return`, this body is a coroutine: an exception from the hook is stored
    // in the task and thrown when it is awaited, as with a real asynchronous failure.
    record(Write{"rsvp", circleId, eventId, status, {}, {}, {}, {}});
    co_return;
  }
  QCoro::Task<void> createEvent(QString circleId, QString eventId, EventKind, QString title,
                                DateTime startsAt, DateTime endsAt, QString place) override {
    // The event kind is not recorded.
    record(Write{"createEvent", circleId, eventId, std::nullopt, title, place, startsAt, endsAt});
    co_return;
  }
  QCoro::Task<void> createMyEvent(QString eventId, DateTime startsAt, QString title) override {
    record(Write{"createMyEvent", {}, eventId, std::nullopt, title, {}, startsAt, {}});
    co_return;
  }

 private:
  void record(const Write& write) {
    writes.push_back(write);
    // The hook gets the caller's object, not the element just stored, so its reference holds even
    // if the vector grows.
    if (answer)
      answer(write);
  }

  using Key = std::pair<QString, QString>;
  std::map<QString, state::StreamController<std::vector<CircleEvent>>> circleEvents_;
  std::map<QString, state::StreamController<std::vector<CircleEvent>>> myEvents_;
  // Keyed by circle and event together, so equal event ids in two circles have separate
  // controllers.
  std::map<Key, state::StreamController<std::optional<CircleEvent>>> events_;
  std::map<Key, state::StreamController<EventRsvps>> rsvps_;
};

}  // namespace larkspan::testing
