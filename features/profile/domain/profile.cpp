/*
 * Converts a profile between its document fields and the Profile value, and gives the value its
 * text form and hash. Reading goes field by field through fieldIn, and the first field of a wrong
 * type ends it with ProfileFormatException, so no half-read profile gets out. The uid is read but
 * not written, so the output of toJson needs a uid added before fromJson takes it.
 */
#include "features/profile/domain/profile.h"

#include <QHash>

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Value;

// The pointer leads into json and is good only while that map lives unchanged; nullptr means the
// field is missing, which differs from a stored null.
const Value* fieldIn(const MapValue& json, const char* name) {
  auto it = json.find(QString::fromLatin1(name));
  return it == json.end() ? nullptr : &it->second;
}

// Must not return: callers use the value as the right type straight after the check.
[[noreturn]] void refuse(const char* name, const Value& value) {
  throw ProfileFormatException(QStringLiteral("Profile field %1 has the wrong type: %2")
                                   .arg(QString::fromLatin1(name), value.debugString()));
}

std::optional<QString> optionalText(const MapValue& json, const char* name) {
  const Value* value = fieldIn(json, name);
  if (!value || value->isNull())
    return std::nullopt;
  if (value->type() != Value::Type::String)
    refuse(name, *value);
  return value->toString();
}

QString optionalForm(const std::optional<QString>& text) {
  return text ? QStringLiteral("\"%1\"").arg(*text) : QStringLiteral("null");
}

}  // namespace

Profile Profile::fromJson(const MapValue& json) {
  Profile profile;
  const Value* uid = fieldIn(json, "uid");
  if (!uid || uid->type() != Value::Type::String)
    throw ProfileFormatException(QStringLiteral("Profile without a uid"));
  profile.uid = uid->toString();
  const Value* name = fieldIn(json, "displayName");
  // A missing name is reported as a default Value, since refuse needs one to print.
  if (!name || name->type() != Value::Type::String)
    refuse("displayName", name ? *name : Value());
  profile.displayName = name->toString();
  profile.photoPath = optionalText(json, "photoPath");
  profile.bio = optionalText(json, "bio");
  const Value* created = fieldIn(json, "createdAt");
  if (!created || created->type() != Value::Type::Timestamp)
    refuse("createdAt", created ? *created : Value());
  profile.createdAt = created->toTimestamp().toDateTime();
  const Value* discoverable = fieldIn(json, "discoverableByContacts");
  if (discoverable && !discoverable->isNull()) {
    if (discoverable->type() != Value::Type::Boolean)
      refuse("discoverableByContacts", *discoverable);
    profile.discoverableByContacts = discoverable->toBool();
  }
  return profile;
}

MapValue Profile::toJson() const {
  // None is written as an explicit null, not left out. createdAt goes from milliseconds to
  // microseconds: 1,500 ms becomes 1,500,000.
  return MapValue{
      {QStringLiteral("displayName"), displayName},
      {QStringLiteral("photoPath"), photoPath ? Value(*photoPath) : Value()},
      {QStringLiteral("bio"), bio ? Value(*bio) : Value()},
      {QStringLiteral("createdAt"),
       fb::firestore::Timestamp::fromMicros(createdAt.toMSecsSinceEpoch() * 1000)},
      {QStringLiteral("discoverableByContacts"), discoverableByContacts},
  };
}

QString Profile::toString() const {
  return QStringLiteral(
             "Profile(uid: %1, displayName: %2, photoPath: %3, bio: %4, createdAt: %5, "
             "discoverableByContacts: "
             "%6)")
      .arg(uid, displayName, optionalForm(photoPath), optionalForm(bio),
           createdAt.toUTC().toString(Qt::ISODateWithMs),
           discoverableByContacts ? QStringLiteral("true") : QStringLiteral("false"));
}

// The has_value flags keep a missing bio apart from an empty one, as equality does.
size_t qHash(const Profile& profile, size_t seed) {
  return qHashMulti(seed, profile.uid, profile.displayName, profile.photoPath.value_or(QString()),
                    profile.photoPath.has_value(), profile.bio.value_or(QString()), profile.bio.has_value(),
                    profile.createdAt.toMSecsSinceEpoch(), profile.discoverableByContacts);
}

}  // namespace larkspan
