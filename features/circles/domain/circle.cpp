/*
 * Turns the circle documents of the database into typed records and back, and gives each record a
 * text form and a hash. Reading goes through Fields, which looks a name up in the map, checks the
 * value's type and throws CircleFormatException at the first field that does not fit, so a
 * half-read record never reaches the caller. Writing, printing and hashing go field by field
 * through small overloaded helpers, one for each field type. A new field therefore has to be added
 * to the reader, the writer, the text and the hash, or they no longer agree.
 */
#include "features/circles/domain/circle.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <limits>

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;

// Reads one record's fields; every failure names the record and the field.
class Fields {
 public:
  // Keeps a reference to the map and the bare record pointer, copying neither, so both must
  // outlive the reader. The fromJson functions meet this with a local reader and a string literal.
  Fields(const MapValue& json, const char* record) : json_(json), record_(record) {}

  // Null is refused like any other wrong type, but empty text passes: only the type is checked,
  // not the content.
  QString text(const char* name) const {
    const Value* value = find(name);
    if (!value || value->type() != Value::Type::String)
      refuse(name, value);
    return value->toString();
  }

  std::optional<QString> optionalText(const char* name) const {
    const Value* value = find(name);
    // An absent key and a stored null both read as nullopt. A value of another type is still
    // refused, so a number under "photoPath" fails the read and does not pass for no photo.
    if (!value || value->isNull())
      return std::nullopt;
    if (value->type() != Value::Type::String)
      refuse(name, value);
    return value->toString();
  }

  // Accepts a timestamp only. A date kept as text or as a number is refused, not converted.
  DateTime time(const char* name) const {
    const Value* value = find(name);
    if (!value || value->type() != Value::Type::Timestamp)
      refuse(name, value);
    return DateTime::fromTimestamp(value->toTimestamp());
  }

  std::optional<DateTime> optionalTime(const char* name) const {
    const Value* value = find(name);
    if (!value || value->isNull())
      return std::nullopt;
    if (value->type() != Value::Type::Timestamp)
      refuse(name, value);
    return DateTime::fromTimestamp(value->toTimestamp());
  }

  // Whole or fractional, truncated toward zero. A count beyond the 64-bit range is held at its end; one that
  // is not a number at all (NaN) fails, as it has no whole part.
  int64_t count(const char* name, bool required) const {
    // Absent and null are treated alike: 0 for an optional count, a failure for a required one. A
    // stored 0 is a real value and passes in both cases.
    const Value* value = find(name);
    if (!value || value->isNull()) {
      if (required)
        refuse(name, value);
      return 0;
    }
    if (value->type() == Value::Type::Integer)
      return value->toInteger();
    if (value->type() != Value::Type::Double || std::isnan(value->toDouble()))
      refuse(name, value);
    // 2.9 becomes 2 and -2.9 becomes -2. The two range checks below must come before the cast,
    // since casting a double outside the 64-bit range is undefined. Infinities end in them too.
    const double whole = std::trunc(value->toDouble());
    // The literal has no exact double and rounds up to 2^63, the first value that no longer fits,
    // hence >= and not >.
    if (whole >= 9223372036854775807.0)
      return std::numeric_limits<int64_t>::max();
    // -2^63 is exact as a double and is itself the smallest 64-bit integer, so the equal case
    // gives the same result as the cast would.
    if (whole <= -9223372036854775808.0)
      return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(whole);
  }

  // Only a real boolean counts: 0, 1 or the text "true" is refused. Absent or null gives false
  // unless the field is required.
  bool truth(const char* name, bool required) const {
    const Value* value = find(name);
    if (!value || value->isNull()) {
      if (required)
        refuse(name, value);
      return false;
    }
    if (value->type() != Value::Type::Boolean)
      refuse(name, value);
    return value->toBool();
  }

 private:
  // Returns null only for an absent key; a stored null comes back as a pointer to a null value.
  // That difference lets refuse tell "is missing" from "has the wrong type". The pointer leads
  // into the map and is good only while the map is unchanged.
  const Value* find(const char* name) const {
    auto it = json_.find(QString::fromLatin1(name));
    return it == json_.end() ? nullptr : &it->second;
  }

  // Must never return, since the callers dereference the value right after their check. A Circle
  // without its name gives "Circle field name is missing". All three parts go into one arg call,
  // which fills the places in a single pass, so a "%1" inside the value's own text is not
  // replaced.
  [[noreturn]] void refuse(const char* name, const Value* value) const {
    throw CircleFormatException(QStringLiteral("%1 field %2 %3")
                                    .arg(QString::fromLatin1(record_), QString::fromLatin1(name),
                                         value ? QStringLiteral("has the wrong type: ") + value->debugString()
                                               : QStringLiteral("is missing")));
  }

  const MapValue& json_;
  const char* record_;
};

// The field keeps its key in the written map even when there is no text; it is not dropped. Both
// arms are spelled as Value because the conditional needs one common type.
Value optionalValue(const std::optional<QString>& text) {
  return text ? Value(*text) : Value();
}

Value timeValue(const DateTime& time) {
  return time.toTimestamp();
}

Value optionalTimeValue(const std::optional<DateTime>& time) {
  return time ? Value(time->toTimestamp()) : Value();
}

QString form(const QString& text) {
  return text;
}

// Quotes mark text that is present, so the text "null" prints as "null" in quotes and an absent
// one as a bare null. Required text, which cannot be absent, prints without quotes.
QString form(const std::optional<QString>& text) {
  return text ? QStringLiteral("\"") + *text + QStringLiteral("\"") : QStringLiteral("null");
}

QString form(const DateTime& time) {
  return time.toTimestamp().toString();
}

QString form(const std::optional<DateTime>& time) {
  return time ? form(*time) : QStringLiteral("null");
}

QString form(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString form(int64_t value) {
  return QString::number(value);
}

// "Name(field: value, ...)" in field order.
class TextForm {
 public:
  // The form overloads have to stand above this class. Lookup inside the add template finds them
  // only where they are already declared, as they lie in an unnamed namespace that
  // argument-dependent lookup does not search.
  explicit TextForm(const char* record) : record_(QString::fromLatin1(record)) {}
  template <class T>
  TextForm& add(const char* name, const T& value) {
    // The field type picks the overload. Since add returns the object itself, calls chain, and the
    // parts keep the order of the calls.
    parts_ << QString::fromLatin1(name) + QStringLiteral(": ") + form(value);
    return *this;
  }
  QString text() const { return record_ + QStringLiteral("(") + parts_.join(QStringLiteral(", ")) + ")"; }

 private:
  QString record_;
  QStringList parts_;
};

size_t hashOf(const DateTime& time, size_t seed) {
  return ::qHash(static_cast<qint64>(time.microsSinceEpoch()), seed);
}

// An absent time is hashed as the number -1, still mixed with the seed, so its place in the record
// counts. Absent text below follows the same rule and is thereby kept apart from empty text.
size_t hashOf(const std::optional<DateTime>& time, size_t seed) {
  return time ? hashOf(*time, seed) : ::qHash(-1, seed);
}

size_t hashOf(const std::optional<QString>& text, size_t seed) {
  return text ? ::qHash(*text, seed) : ::qHash(-1, seed);
}

size_t hashOf(const QString& text, size_t seed) {
  return ::qHash(text, seed);
}

size_t hashOf(int64_t value, size_t seed) {
  return ::qHash(static_cast<qint64>(value), seed);
}

size_t hashOf(bool value, size_t seed) {
  return ::qHash(value, seed);
}

// Starts from the record kind, so records of different kinds with the same field values usually
// hash apart. Each field is then hashed with the running result as its seed, from left to right,
// which makes order matter: swapping an id and a name normally changes the hash. As with form, the
// hashOf overloads must be declared above.
template <class... T>
size_t combine(size_t seed, const char* kind, const T&... fields) {
  size_t h = ::qHash(QLatin1String(kind), seed);
  ((h = hashOf(fields, h) ^ (h << 1)), ...);
  return h;
}

}  // namespace

// Designated initializers must follow the declaration order and are evaluated in it, so with
// several bad fields the first one declared is the one reported. The media, photo and video counts
// may be absent and read as 0; memberCount and isDirect may not.
Circle Circle::fromJson(const MapValue& json) {
  const Fields f(json, "Circle");
  return Circle{.id = f.text("id"),
                .name = f.text("name"),
                .photoPath = f.optionalText("photoPath"),
                .createdBy = f.optionalText("createdBy"),
                .isDirect = f.truth("isDirect", true),
                .memberCount = f.count("memberCount", true),
                .mediaCount = f.count("mediaCount", false),
                .photoCount = f.count("photoCount", false),
                .videoCount = f.count("videoCount", false),
                .createdAt = f.time("createdAt")};
}

// Uses the same keys as fromJson, so a written record can be read again. A count that was
// fractional in the document is written back whole: 2.9 was read as 2 and leaves as 2.
MapValue Circle::toJson() const {
  return MapValue{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("photoPath"), optionalValue(photoPath)},
                  {QStringLiteral("createdBy"), optionalValue(createdBy)},
                  {QStringLiteral("isDirect"), isDirect},
                  {QStringLiteral("memberCount"), static_cast<long long>(memberCount)},
                  {QStringLiteral("mediaCount"), static_cast<long long>(mediaCount)},
                  {QStringLiteral("photoCount"), static_cast<long long>(photoCount)},
                  {QStringLiteral("videoCount"), static_cast<long long>(videoCount)},
                  {QStringLiteral("createdAt"), timeValue(createdAt)}};
}

QString Circle::toString() const {
  return TextForm("Circle")
      .add("id", id)
      .add("name", name)
      .add("photoPath", photoPath)
      .add("createdBy", createdBy)
      .add("isDirect", isDirect)
      .add("memberCount", memberCount)
      .add("mediaCount", mediaCount)
      .add("photoCount", photoCount)
      .add("videoCount", videoCount)
      .add("createdAt", createdAt)
      .text();
}

// Only id, name and updatedAt have to be present. An entry without "muted" or "hidden" reads as
// neither muted nor hidden, and one without "unreadCount" as having 0 unread.
CircleInbox CircleInbox::fromJson(const MapValue& json) {
  const Fields f(json, "CircleInbox");
  return CircleInbox{.id = f.text("id"),
                     .name = f.text("name"),
                     .lastMessagePreview = f.optionalText("lastMessagePreview"),
                     .updatedAt = f.time("updatedAt"),
                     .unreadCount = f.count("unreadCount", false),
                     .muted = f.truth("muted", false),
                     .archivedAt = f.optionalTime("archivedAt"),
                     .eventEndsAt = f.optionalTime("eventEndsAt"),
                     .hidden = f.truth("hidden", false),
                     .directPartnerUid = f.optionalText("directPartnerUid")};
}

MapValue CircleInbox::toJson() const {
  return MapValue{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("lastMessagePreview"), optionalValue(lastMessagePreview)},
                  {QStringLiteral("updatedAt"), timeValue(updatedAt)},
                  {QStringLiteral("unreadCount"), static_cast<long long>(unreadCount)},
                  {QStringLiteral("muted"), muted},
                  {QStringLiteral("archivedAt"), optionalTimeValue(archivedAt)},
                  {QStringLiteral("eventEndsAt"), optionalTimeValue(eventEndsAt)},
                  {QStringLiteral("hidden"), hidden},
                  {QStringLiteral("directPartnerUid"), optionalValue(directPartnerUid)}};
}

QString CircleInbox::toString() const {
  return TextForm("CircleInbox")
      .add("id", id)
      .add("name", name)
      .add("lastMessagePreview", lastMessagePreview)
      .add("updatedAt", updatedAt)
      .add("unreadCount", unreadCount)
      .add("muted", muted)
      .add("archivedAt", archivedAt)
      .add("eventEndsAt", eventEndsAt)
      .add("hidden", hidden)
      .add("directPartnerUid", directPartnerUid)
      .text();
}

// An absent or null role reads as "member". Any other text is kept as it stands, without a check
// against known roles.
CircleMember CircleMember::fromJson(const MapValue& json) {
  const Fields f(json, "CircleMember");
  return CircleMember{.uid = f.text("uid"),
                      .role = f.optionalText("role").value_or(QStringLiteral("member")),
                      .addedBy = f.optionalText("addedBy"),
                      .joinedAt = f.time("joinedAt"),
                      .lastReadAt = f.optionalTime("lastReadAt")};
}

// The role is written even if the document had none, so reading and writing such a member adds
// "member" to it.
MapValue CircleMember::toJson() const {
  return MapValue{{QStringLiteral("uid"), uid},
                  {QStringLiteral("role"), role},
                  {QStringLiteral("addedBy"), optionalValue(addedBy)},
                  {QStringLiteral("joinedAt"), timeValue(joinedAt)},
                  {QStringLiteral("lastReadAt"), optionalTimeValue(lastReadAt)}};
}

QString CircleMember::toString() const {
  return TextForm("CircleMember")
      .add("uid", uid)
      .add("role", role)
      .add("addedBy", addedBy)
      .add("joinedAt", joinedAt)
      .add("lastReadAt", lastReadAt)
      .text();
}

// Every field is required here, so a single absent one, the inviter's name included, fails the
// whole invitation.
CircleInvitation CircleInvitation::fromJson(const MapValue& json) {
  const Fields f(json, "CircleInvitation");
  return CircleInvitation{.id = f.text("id"),
                          .invitationId = f.text("invitationId"),
                          .name = f.text("name"),
                          .invitedByUid = f.text("invitedByUid"),
                          .invitedByName = f.text("invitedByName"),
                          .createdAt = f.time("createdAt")};
}

MapValue CircleInvitation::toJson() const {
  return MapValue{{QStringLiteral("id"), id},
                  {QStringLiteral("invitationId"), invitationId},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("invitedByUid"), invitedByUid},
                  {QStringLiteral("invitedByName"), invitedByName},
                  {QStringLiteral("createdAt"), timeValue(createdAt)}};
}

QString CircleInvitation::toString() const {
  return TextForm("CircleInvitation")
      .add("id", id)
      .add("invitationId", invitationId)
      .add("name", name)
      .add("invitedByUid", invitedByUid)
      .add("invitedByName", invitedByName)
      .add("createdAt", createdAt)
      .text();
}

// The kind is not checked against a list, so a new kind from the backend still reads. Without
// "count" the record holds 0.
CircleActivity CircleActivity::fromJson(const MapValue& json) {
  const Fields f(json, "CircleActivity");
  return CircleActivity{.id = f.text("id"),
                        .kind = f.text("kind"),
                        .actorUid = f.optionalText("actorUid"),
                        .count = f.count("count", false),
                        .postId = f.optionalText("postId"),
                        .createdAt = f.time("createdAt")};
}

MapValue CircleActivity::toJson() const {
  return MapValue{{QStringLiteral("id"), id},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("actorUid"), optionalValue(actorUid)},
                  {QStringLiteral("count"), static_cast<long long>(count)},
                  {QStringLiteral("postId"), optionalValue(postId)},
                  {QStringLiteral("createdAt"), timeValue(createdAt)}};
}

QString CircleActivity::toString() const {
  return TextForm("CircleActivity")
      .add("id", id)
      .add("kind", kind)
      .add("actorUid", actorUid)
      .add("count", count)
      .add("postId", postId)
      .add("createdAt", createdAt)
      .text();
}

// Covers the same fields as the defaulted operator==. Equal records must hash alike, so a field
// taken out of the comparison has to leave the hash as well. The same holds for the four overloads
// below.
size_t qHash(const Circle& v, size_t seed) {
  return combine(seed, "Circle", v.id, v.name, v.photoPath, v.createdBy, v.isDirect, v.memberCount,
                 v.mediaCount, v.photoCount, v.videoCount, v.createdAt);
}

size_t qHash(const CircleInbox& v, size_t seed) {
  return combine(seed, "CircleInbox", v.id, v.name, v.lastMessagePreview, v.updatedAt, v.unreadCount, v.muted,
                 v.archivedAt, v.eventEndsAt, v.hidden, v.directPartnerUid);
}

size_t qHash(const CircleMember& v, size_t seed) {
  return combine(seed, "CircleMember", v.uid, v.role, v.addedBy, v.joinedAt, v.lastReadAt);
}

size_t qHash(const CircleInvitation& v, size_t seed) {
  return combine(seed, "CircleInvitation", v.id, v.invitationId, v.name, v.invitedByUid, v.invitedByName,
                 v.createdAt);
}

size_t qHash(const CircleActivity& v, size_t seed) {
  return combine(seed, "CircleActivity", v.id, v.kind, v.actorUid, v.count, v.postId, v.createdAt);
}

}  // namespace larkspan
