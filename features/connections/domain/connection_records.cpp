/*
 * Converts the connection records between their structs and two outside forms: Firestore maps for
 * documents and JSON objects for results. Enums are spelled through three name tables that serve
 * both directions. The fromJson functions read through checked helpers that throw
 * ConnectionFormatException for a missing or mistyped field, so a record comes back whole or not
 * at all. toJson writes the same field names, which must stay in step with those read.
 */
#include "features/connections/domain/connection_records.h"

#include <QHash>

#include <array>
#include <utility>

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;

// A value without a row gives an empty string, not an error, so a new enum value needs its row or
// toJson would write an empty name.
template <typename Enum, size_t N>
QString nameOf(const std::array<std::pair<Enum, const char*>, N>& names, Enum value) {
  for (const auto& [each, name] : names)
    if (each == value)
      return QString::fromLatin1(name);
  return {};
}

// The match is exact and case-sensitive: "Pending" is refused where the table has "pending". The
// kind serves only the exception's text.
template <typename Enum, size_t N>
Enum valueOf(const std::array<std::pair<Enum, const char*>, N>& names, const QString& text,
             const char* kind) {
  for (const auto& [each, name] : names)
    if (text == QLatin1String(name))
      return each;
  throw ConnectionFormatException(QStringLiteral("Not a %1: %2").arg(QString::fromLatin1(kind), text));
}

// These names are what documents and results carry. After a rename here, data with the old
// spelling would be refused by valueOf.
constexpr std::array<std::pair<Relationship, const char*>, 4> kRelationships{
    {{Relationship::none, "none"},
     {Relationship::incoming, "incoming"},
     {Relationship::outgoing, "outgoing"},
     {Relationship::connected, "connected"}}};
constexpr std::array<std::pair<ConnectionSource, const char*>, 2> kSources{
    {{ConnectionSource::contacts, "contacts"}, {ConnectionSource::email, "email"}}};
constexpr std::array<std::pair<ConnectionRequestStatus, const char*>, 4> kStatuses{
    {{ConnectionRequestStatus::pending, "pending"},
     {ConnectionRequestStatus::accepted, "accepted"},
     {ConnectionRequestStatus::declined, "declined"},
     {ConnectionRequestStatus::cancelled, "cancelled"}}};

// Gives messages such as "Connection field since is missing or has the wrong type". Being
// noreturn, it lets the readers below use the value straight after their check.
[[noreturn]] void refuse(const char* record, const char* field) {
  throw ConnectionFormatException(QStringLiteral("%1 field %2 is missing or has the wrong type")
                                      .arg(QString::fromLatin1(record), QString::fromLatin1(field)));
}

// Document fields.
const Value& field(const MapValue& json, const char* record, const char* name, Value::Type type) {
  // The returned reference leads into the map and holds only as long as the map does; the callers
  // here take their value from it at once. Types must match exactly, so a null or a number in
  // place of a timestamp is refused, not converted.
  auto it = json.find(QString::fromLatin1(name));
  if (it == json.end() || it->second.type() != type)
    refuse(record, name);
  return it->second;
}
QString text(const MapValue& json, const char* record, const char* name) {
  return field(json, record, name, Value::Type::String).toString();
}
QDateTime time(const MapValue& json, const char* record, const char* name) {
  return field(json, record, name, Value::Type::Timestamp).toTimestamp().toDateTime();
}
// QDateTime counts whole milliseconds, so 1500 ms becomes 1,500,000 microseconds, and a finer part
// of a stored time does not survive reading and writing back.
Value timestamp(const QDateTime& at) {
  return Timestamp::fromMicros(at.toMSecsSinceEpoch() * 1000);
}

// Result fields.
QString text(const QJsonObject& json, const char* record, const char* name) {
  // A missing key reads as undefined, so the one string test refuses missing, null and mistyped
  // values alike.
  const QJsonValue value = json.value(QLatin1String(name));
  if (!value.isString())
    refuse(record, name);
  return value.toString();
}

// Converted to UTC first, so the same instant prints alike whatever zone the value carries. Only
// the toString functions use it; documents get timestamp() instead.
QString iso(const QDateTime& at) {
  return at.toUTC().toString(Qt::ISODateWithMs);
}

}  // namespace

QString toString(Relationship value) {
  return nameOf(kRelationships, value);
}
QString toString(ConnectionSource value) {
  return nameOf(kSources, value);
}
QString toString(ConnectionRequestStatus value) {
  return nameOf(kStatuses, value);
}
// The three parsers throw ConnectionFormatException for text outside their table, so an unknown
// name makes the whole record unreadable.
Relationship relationshipFromString(const QString& text) {
  return valueOf(kRelationships, text, "relationship");
}
ConnectionSource connectionSourceFromString(const QString& text) {
  return valueOf(kSources, text, "connection source");
}
ConnectionRequestStatus connectionRequestStatusFromString(const QString& text) {
  return valueOf(kStatuses, text, "request status");
}

// The type of json picks the overload of text(): a MapValue goes to the document reader, a
// QJsonObject to the result reader further down.
Connection Connection::fromJson(const MapValue& json) {
  return Connection{.otherUid = text(json, "Connection", "otherUid"),
                    .since = time(json, "Connection", "since"),
                    .source = connectionSourceFromString(text(json, "Connection", "source"))};
}

// Inside a member function a plain toString finds the class's own, which takes no argument, so the
// enum's version is called through the namespace.
MapValue Connection::toJson() const {
  return MapValue{{QStringLiteral("otherUid"), otherUid},
                  {QStringLiteral("since"), timestamp(since)},
                  {QStringLiteral("source"), larkspan::toString(source)}};
}

QString Connection::toString() const {
  return QStringLiteral("Connection(otherUid: %1, since: %2, source: %3)")
      .arg(otherUid, iso(since), larkspan::toString(source));
}

// Fields are read in the order written, so with several bad ones the exception names the first.
// None has a default: a document without senderVisible is refused, not read as false. Fields
// beyond these eight are ignored.
ConnectionRequest ConnectionRequest::fromJson(const MapValue& json) {
  const char* kRecord = "ConnectionRequest";
  return ConnectionRequest{
      .id = text(json, kRecord, "id"),
      .fromUid = text(json, kRecord, "fromUid"),
      .toUid = text(json, kRecord, "toUid"),
      .status = connectionRequestStatusFromString(text(json, kRecord, "status")),
      .source = connectionSourceFromString(text(json, kRecord, "source")),
      .senderVisible = field(json, kRecord, "senderVisible", Value::Type::Boolean).toBool(),
      .createdAt = time(json, kRecord, "createdAt"),
      .updatedAt = time(json, kRecord, "updatedAt")};
}

MapValue ConnectionRequest::toJson() const {
  return MapValue{{QStringLiteral("id"), id},
                  {QStringLiteral("fromUid"), fromUid},
                  {QStringLiteral("toUid"), toUid},
                  {QStringLiteral("status"), larkspan::toString(status)},
                  {QStringLiteral("source"), larkspan::toString(source)},
                  {QStringLiteral("senderVisible"), senderVisible},
                  {QStringLiteral("createdAt"), timestamp(createdAt)},
                  {QStringLiteral("updatedAt"), timestamp(updatedAt)}};
}

// The values go into a single arg call because chained calls would take a "%2" inside an id for
// the next placeholder.
QString ConnectionRequest::toString() const {
  return QStringLiteral(
             "ConnectionRequest(id: %1, fromUid: %2, toUid: %3, status: %4, source: %5, senderVisible: %6, "
             "createdAt: %7, updatedAt: %8)")
      .arg(id, fromUid, toUid, larkspan::toString(status), larkspan::toString(source),
           senderVisible ? QStringLiteral("true") : QStringLiteral("false"), iso(createdAt), iso(updatedAt));
}

BlockedPerson BlockedPerson::fromJson(const MapValue& json) {
  return BlockedPerson{.otherUid = text(json, "BlockedPerson", "otherUid"),
                       .createdAt = time(json, "BlockedPerson", "createdAt")};
}

MapValue BlockedPerson::toJson() const {
  return MapValue{{QStringLiteral("otherUid"), otherUid},
                  {QStringLiteral("createdAt"), timestamp(createdAt)}};
}

QString BlockedPerson::toString() const {
  return QStringLiteral("BlockedPerson(otherUid: %1, createdAt: %2)").arg(otherUid, iso(createdAt));
}

// Relationship fails in two ways: a missing or mistyped field through refuse(), an unknown name
// through valueOf().
ConnectionRequestResult ConnectionRequestResult::fromJson(const QJsonObject& json) {
  return ConnectionRequestResult{
      .requestId = text(json, "ConnectionRequestResult", "requestId"),
      .relationship = relationshipFromString(text(json, "ConnectionRequestResult", "relationship"))};
}

QJsonObject ConnectionRequestResult::toJson() const {
  return QJsonObject{{QStringLiteral("requestId"), requestId},
                     {QStringLiteral("relationship"), larkspan::toString(relationship)}};
}

QString ConnectionRequestResult::toString() const {
  return QStringLiteral("ConnectionRequestResult(requestId: %1, relationship: %2)")
      .arg(requestId, larkspan::toString(relationship));
}

// The required fields are read first; photoPath starts as none and is filled in below, since it
// alone may be absent.
ContactMatch ContactMatch::fromJson(const QJsonObject& json) {
  const char* kRecord = "ContactMatch";
  ContactMatch match{.hash = text(json, kRecord, "hash"),
                     .uid = text(json, kRecord, "uid"),
                     .displayName = text(json, kRecord, "displayName"),
                     .photoPath = std::nullopt,
                     .relationship = relationshipFromString(text(json, kRecord, "relationship"))};
  const QJsonValue photo = json.value(QStringLiteral("photoPath"));
  // Absent and null both mean no photo, while a number or an object is refused, not dropped.
  if (photo.isString())
    match.photoPath = photo.toString();
  else if (!photo.isNull() && !photo.isUndefined())
    refuse(kRecord, "photoPath");
  return match;
}

QJsonObject ContactMatch::toJson() const {
  QJsonObject json{{QStringLiteral("hash"), hash},
                   {QStringLiteral("uid"), uid},
                   {QStringLiteral("displayName"), displayName},
                   {QStringLiteral("relationship"), larkspan::toString(relationship)}};
  // The key is left out when there is no photo, and fromJson reads that back as none.
  if (photoPath)
    json.insert(QStringLiteral("photoPath"), *photoPath);
  return json;
}

QString ContactMatch::toString() const {
  return QStringLiteral("ContactMatch(hash: %1, uid: %2, displayName: %3, photoPath: %4, relationship: %5)")
      .arg(hash, uid, displayName, photoPath.value_or(QStringLiteral("null")),
           larkspan::toString(relationship));
}

// Times are hashed as milliseconds since the epoch, so one instant held in two zones hashes alike,
// as it must because QDateTime compares the two as equal.
size_t qHash(const Connection& value, size_t seed) {
  return qHashMulti(seed, value.otherUid, value.since.toMSecsSinceEpoch(), int(value.source));
}
// Covers all eight fields; a field that equality ignored would have to be left out here too, since
// equal values must hash alike.
size_t qHash(const ConnectionRequest& value, size_t seed) {
  return qHashMulti(seed, value.id, value.fromUid, value.toUid, int(value.status), int(value.source),
                    value.senderVisible, value.createdAt.toMSecsSinceEpoch(),
                    value.updatedAt.toMSecsSinceEpoch());
}
size_t qHash(const BlockedPerson& value, size_t seed) {
  return qHashMulti(seed, value.otherUid, value.createdAt.toMSecsSinceEpoch());
}
size_t qHash(const ConnectionRequestResult& value, size_t seed) {
  return qHashMulti(seed, value.requestId, int(value.relationship));
}
// value_or turns no path into an empty string, so has_value is hashed as well to keep no path
// apart from an empty one.
size_t qHash(const ContactMatch& value, size_t seed) {
  return qHashMulti(seed, value.hash, value.uid, value.displayName, value.photoPath.value_or(QString()),
                    value.photoPath.has_value(), int(value.relationship));
}

}  // namespace larkspan
