/*
 * Turns stored event documents into checked values and offers the text, counting and hashing
 * helpers those values need. Reading goes through small typed field readers that either return a
 * value or throw an error naming the field, so a CircleEvent is never returned half read. The wire
 * names tie the enums to their stored text in both directions, and the repository uses them for
 * writing as well as reading.
 */
#include "features/events/domain/circle_event.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Value;

// The pointer refers into the map and is valid only while the map lives unchanged. Null means the
// field is absent, which differs from a stored null.
const Value* find(const MapValue& json, const char* name) {
  auto it = json.find(QString::fromLatin1(name));
  return it == json.end() ? nullptr : &it->second;
}

// A null pointer gives "event field title is missing", any other the type message. Because this
// never returns, the readers can use the value right after their check.
[[noreturn]] void refuse(const char* name, const Value* value) {
  throw EventFormatException(QStringLiteral("event field %1 %2")
                                 .arg(QString::fromLatin1(name),
                                      value ? QStringLiteral("has the wrong type: ") + value->debugString()
                                            : QStringLiteral("is missing")));
}

// Required text: a stored null is refused as a wrong type, while an empty string is accepted.
QString text(const MapValue& json, const char* name) {
  const Value* value = find(json, name);
  if (!value || value->type() != Value::Type::String)
    refuse(name, value);
  return value->toString();
}

// Text, or none for a missing or null field (the writers store null for "none").
std::optional<QString> optionalText(const MapValue& json, const char* name) {
  const Value* value = find(json, name);
  if (!value || value->isNull())
    return std::nullopt;
  if (value->type() != Value::Type::String)
    refuse(name, value);
  return value->toString();
}

DateTime time(const MapValue& json, const char* name) {
  const Value* value = find(json, name);
  if (!value || value->type() != Value::Type::Timestamp)
    refuse(name, value);
  return DateTime::fromTimestamp(value->toTimestamp());
}

// Absent and null both mean none, but a value of another type still throws, so a bad end time is
// not mistaken for an open end.
std::optional<DateTime> optionalTime(const MapValue& json, const char* name) {
  const Value* value = find(json, name);
  if (!value || value->isNull())
    return std::nullopt;
  if (value->type() != Value::Type::Timestamp)
    refuse(name, value);
  return DateTime::fromTimestamp(value->toTimestamp());
}

// The quotes keep the text null apart from a missing value.
QString form(const std::optional<QString>& value) {
  return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("null");
}

QString form(const DateTime& value) {
  return value.toTimestamp().toString();
}

QString form(const std::optional<DateTime>& value) {
  return value ? form(*value) : QStringLiteral("null");
}

// A missing value leaves the seed as it was. Equal values still hash equally, which is what a hash
// table needs.
size_t hashOf(const std::optional<QString>& value, size_t seed) {
  return value ? ::qHash(*value, seed) : seed;
}

size_t hashOf(const std::optional<DateTime>& value, size_t seed) {
  // The leading colons are needed: the qHash overloads of this namespace hide the global one for
  // integers.
  return value ? ::qHash(static_cast<qint64>(value->microsSinceEpoch()), seed) : seed;
}

}  // namespace

QString wireName(EventKind kind) {
  return kind == EventKind::gathering ? QStringLiteral("gathering") : QStringLiteral("recurring");
}

// These strings are stored in documents, so changing one makes existing answers unreadable to
// rsvpStatusNamed.
QString wireName(RsvpStatus status) {
  switch (status) {
    case RsvpStatus::going:
      return QStringLiteral("going");
    case RsvpStatus::maybe:
      return QStringLiteral("maybe");
    case RsvpStatus::declined:
      return QStringLiteral("declined");
  }
  // Reached only by a value outside the three enumerators.
  return {};
}

// Searches through wireName, so the spelling is kept in one place; a new kind must also join this
// list. The match is exact: "Gathering" gives none.
std::optional<EventKind> eventKindNamed(const QString& name) {
  for (auto kind : {EventKind::gathering, EventKind::recurring}) {
    if (wireName(kind) == name)
      return kind;
  }
  return std::nullopt;
}

std::optional<RsvpStatus> rsvpStatusNamed(const QString& name) {
  for (auto status : {RsvpStatus::going, RsvpStatus::maybe, RsvpStatus::declined}) {
    if (wireName(status) == name)
      return status;
  }
  return std::nullopt;
}

CircleEvent CircleEvent::fromJson(const QString& id, const QString& parentId, const MapValue& json) {
  const auto kind = eventKindNamed(text(json, "kind"));
  if (!kind)
    refuse("kind", find(json, "kind"));
  // The fields are read in the order written, so with both title and startsAt missing the error
  // names title.
  return CircleEvent{.id = id,
                     .parentId = parentId,
                     .kind = *kind,
                     .title = text(json, "title"),
                     .startsAt = time(json, "startsAt"),
                     .endsAt = optionalTime(json, "endsAt"),
                     .place = optionalText(json, "place"),
                     .hostUid = optionalText(json, "hostUid"),
                     .recurrence = optionalText(json, "recurrence"),
                     .circleId = optionalText(json, "circleId"),
                     .createdAt = time(json, "createdAt")};
}

QString CircleEvent::toString() const {
  return QStringLiteral(
             "CircleEvent(id: \"%1\", parentId: \"%2\", kind: %3, title: \"%4\", startsAt: %5, endsAt: %6, "
             "place: %7, hostUid: %8, recurrence: %9, circleId: %10, createdAt: %11)")
      .arg(id, parentId, wireName(kind), title, form(startsAt), form(endsAt), form(place), form(hostUid),
           form(recurrence))
      .arg(form(circleId), form(createdAt));
}

QString Rsvp::toString() const {
  return QStringLiteral("Rsvp(uid: \"%1\", status: %2, at: %3)").arg(uid, wireName(status), form(at));
}

// Copies the matching answers and keeps their order.
std::vector<Rsvp> EventRsvps::of(RsvpStatus status) const {
  std::vector<Rsvp> out;
  std::copy_if(answers_.begin(), answers_.end(), std::back_inserter(out),
               [status](const Rsvp& answer) { return answer.status == status; });
  return out;
}

int EventRsvps::count(RsvpStatus status) const {
  return static_cast<int>(std::count_if(answers_.begin(), answers_.end(),
                                        [status](const Rsvp& answer) { return answer.status == status; }));
}

// Declined answers are not shown: three going, one maybe and two declined give "3 going · 1
// maybe". Without answers both numbers are 0.
QString EventRsvps::summary() const {
  return QStringLiteral("%1 going \u00b7 %2 maybe")
      .arg(count(RsvpStatus::going))
      .arg(count(RsvpStatus::maybe));
}

QString EventRsvps::toString() const {
  QStringList parts;
  for (const auto& answer : answers_)
    parts << answer.toString();
  return QStringLiteral("EventRsvps(answers: [%1], mine: %2)")
      .arg(parts.join(QStringLiteral(", ")), mine_ ? wireName(*mine_) : QStringLiteral("null"));
}

// Each result seeds the next step, so the position of a field matters as well as its value.
// Anything hashed here must also take part in operator==, or equal events could hash differently.
size_t qHash(const CircleEvent& value, size_t seed) {
  seed = ::qHash(value.id, seed);
  seed = ::qHash(value.parentId, seed);
  seed = ::qHash(static_cast<int>(value.kind), seed);
  seed = ::qHash(value.title, seed);
  seed = ::qHash(static_cast<qint64>(value.startsAt.microsSinceEpoch()), seed);
  seed = hashOf(value.endsAt, seed);
  seed = hashOf(value.place, seed);
  seed = hashOf(value.hostUid, seed);
  seed = hashOf(value.recurrence, seed);
  seed = hashOf(value.circleId, seed);
  return ::qHash(static_cast<qint64>(value.createdAt.microsSinceEpoch()), seed);
}

size_t qHash(const Rsvp& value, size_t seed) {
  seed = ::qHash(value.uid, seed);
  seed = ::qHash(static_cast<int>(value.status), seed);
  return ::qHash(static_cast<qint64>(value.at.microsSinceEpoch()), seed);
}

}  // namespace larkspan
