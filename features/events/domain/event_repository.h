#pragma once

#include "features/events/domain/circle_event.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace larkspan {

// The events area's view of the document database. The live lists come in ascending start order; a
// document whose start or creation time is not a timestamp yet (a member's own write still waiting for the
// server's time) is left out until it is; any other malformed document fails that snapshot. The writes go
// straight to the document database and complete on the server's acknowledgement, or, offline, once they
// are held in its local write queue (they go out when the network returns); they pass its failures on
// unchanged and fail with SignedOutException when no account is signed in. UI thread only.
class EventRepository {
 public:
  virtual ~EventRepository() = default;

  virtual state::Stream<std::vector<CircleEvent>> watchCircleEvents(QString circleId) = 0;
  virtual state::Stream<std::vector<CircleEvent>> watchMyEvents(QString uid) = 0;
  virtual state::Stream<std::optional<CircleEvent>> watchEvent(QString circleId, QString eventId) = 0;
  virtual state::Stream<EventRsvps> watchRsvps(QString circleId, QString eventId) = 0;

  // Sets the member's answer (with the server's time), or deletes it for none.
  virtual QCoro::Task<void> rsvp(QString circleId, QString eventId, std::optional<RsvpStatus> status) = 0;
  // A get-together hosted by the signed-in member; title and place are trimmed, an empty place is null.
  virtual QCoro::Task<void> createEvent(QString circleId, QString eventId, EventKind kind, QString title,
                                        DateTime startsAt, DateTime endsAt, QString place) = 0;
  // A yearly date of the signed-in member's own.
  virtual QCoro::Task<void> createMyEvent(QString eventId, DateTime startsAt, QString title) = 0;
};

// A write asked for while no account is signed in.
class SignedOutException : public base::Failure {
 public:
  using base::Failure::Failure;
};

}  // namespace larkspan
