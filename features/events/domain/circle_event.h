#pragma once

#include "core/firestore/date_time.h"
#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QList>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// Get-togethers of a circle and yearly dates of one member, with the answers to get-togethers. Members write
// these documents themselves, so a document still waiting for its server time is expected and the list
// readers skip it (see FirebaseEventRepository); a document that is otherwise malformed fails the read.

namespace larkspan {

// An event or answer document whose fields do not have the types the client reads.
class EventFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

enum class EventKind { gathering, recurring };
enum class RsvpStatus { going, maybe, declined };

QString wireName(EventKind kind);
QString wireName(RsvpStatus status);
std::optional<EventKind> eventKindNamed(const QString& name);
std::optional<RsvpStatus> rsvpStatusNamed(const QString& name);

// circles/{circleId}/events/{eventId} (a get-together) or users/{uid}/events/{eventId} (a yearly date).
// id and parentId come from the path, never from the document.
struct CircleEvent {
  QString id;
  QString parentId;  // the circle id of a get-together, the owner's uid of a yearly date
  EventKind kind = EventKind::gathering;
  QString title;
  DateTime startsAt;
  std::optional<DateTime> endsAt;
  std::optional<QString> place;
  std::optional<QString> hostUid;
  std::optional<QString> recurrence;
  std::optional<QString> circleId;  // the get-together's own circle, once the backend made it
  DateTime createdAt;

  bool isGathering() const { return kind == EventKind::gathering; }

  // Reads the document's data; throws EventFormatException naming the field that does not read.
  static CircleEvent fromJson(const QString& id, const QString& parentId,
                              const fb::firestore::MapValue& json);
  QString toString() const;
  friend bool operator==(const CircleEvent&, const CircleEvent&) = default;
};

// circles/{circleId}/events/{eventId}/rsvps/{uid}; uid is the document id.
struct Rsvp {
  QString uid;
  RsvpStatus status = RsvpStatus::going;
  DateTime at;

  QString toString() const;
  friend bool operator==(const Rsvp&, const Rsvp&) = default;
};

// Every answer of one get-together, in the order of the answer documents, and the signed-in member's own.
class EventRsvps {
 public:
  EventRsvps() = default;
  EventRsvps(std::vector<Rsvp> answers, std::optional<RsvpStatus> mine)
      : answers_(std::move(answers)), mine_(mine) {}

  std::span<const Rsvp> answers() const { return answers_; }
  std::optional<RsvpStatus> mine() const { return mine_; }
  std::vector<Rsvp> of(RsvpStatus status) const;
  int count(RsvpStatus status) const;
  // "3 going · 1 maybe".
  QString summary() const;
  QString toString() const;
  friend bool operator==(const EventRsvps&, const EventRsvps&) = default;

 private:
  std::vector<Rsvp> answers_;
  std::optional<RsvpStatus> mine_;
};

size_t qHash(const CircleEvent& value, size_t seed = 0);
size_t qHash(const Rsvp& value, size_t seed = 0);

}  // namespace larkspan
