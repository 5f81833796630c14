#pragma once

#include "features/events/domain/event_repository.h"

#include <functional>
#include <memory>

namespace fb::firestore {
class Firestore;
}

namespace larkspan {

// Get-togethers, yearly dates and answers in the document database. Holds its two handles and nothing else.
class FirebaseEventRepository final : public EventRepository {
 public:
  // The uid of the account signed in at the moment of the call, or none.
  using CurrentUid = std::function<std::optional<QString>()>;

  FirebaseEventRepository(std::shared_ptr<fb::firestore::Firestore> firestore, CurrentUid currentUid);

  state::Stream<std::vector<CircleEvent>> watchCircleEvents(QString circleId) override;
  state::Stream<std::vector<CircleEvent>> watchMyEvents(QString uid) override;
  state::Stream<std::optional<CircleEvent>> watchEvent(QString circleId, QString eventId) override;
  state::Stream<EventRsvps> watchRsvps(QString circleId, QString eventId) override;

  QCoro::Task<void> rsvp(QString circleId, QString eventId, std::optional<RsvpStatus> status) override;
  QCoro::Task<void> createEvent(QString circleId, QString eventId, EventKind kind, QString title,
                                DateTime startsAt, DateTime endsAt, QString place) override;
  QCoro::Task<void> createMyEvent(QString eventId, DateTime startsAt, QString title) override;

 private:
  QString signedInUid() const;

  std::shared_ptr<fb::firestore::Firestore> firestore_;
  CurrentUid currentUid_;
};

}  // namespace larkspan
