/*
 * Derives a membership from an account's document. Unlike the strict invitation readers, it does
 * not throw when a field has an unexpected type: joinedAt alone decides whether there is a
 * membership, and the other fields fall back to none or false.
 */
#include "features/invites/domain/membership.h"

#include "features/invites/domain/invite_fields.h"

#include <QHash>

namespace larkspan {

namespace {

using fb::firestore::Value;

// Null, a number or any other type reads as absent, so an odd inviter field does not cost the
// account its membership.
std::optional<QString> textOf(const fb::firestore::MapValue& data, const QString& key) {
  auto it = data.find(key);
  if (it == data.end() || it->second.type() != Value::Type::String)
    return std::nullopt;
  return it->second.toString();
}

}  // namespace

std::optional<Membership> Membership::fromAccountData(const QString& uid,
                                                      const std::optional<fb::firestore::MapValue>& data) {
  if (!data)
    return std::nullopt;
  // Only a stored timestamp counts. ISO-8601 text, which requireTime would accept, gives no
  // membership here.
  auto joined = data->find(QStringLiteral("joinedAt"));
  if (joined == data->end() || joined->second.type() != Value::Type::Timestamp)
    return std::nullopt;
  // Only the boolean true makes an administrator; the text "true" or the number 1 gives false.
  auto admin = data->find(QStringLiteral("isAdmin"));
  const bool isAdmin =
      admin != data->end() && admin->second.type() == Value::Type::Boolean && admin->second.toBool();
  return Membership{.uid = uid,
                    .joinedAt = joined->second.toTimestamp().toDateTime(),
                    .invitedByUid = textOf(*data, QStringLiteral("invitedByUid")),
                    .invitedByName = textOf(*data, QStringLiteral("invitedByName")),
                    .isAdmin = isAdmin};
}

QString Membership::toString() const {
  return QStringLiteral("Membership(uid: %1, joinedAt: %2, invitedByUid: %3, invitedByName: %4, isAdmin: %5)")
      .arg(uid, invite_fields::orNone(std::optional(joinedAt)), invite_fields::orNone(invitedByUid),
           invite_fields::orNone(invitedByName), isAdmin ? QStringLiteral("true") : QStringLiteral("false"));
}

size_t qHash(const Membership& m, size_t seed) {
  return qHashMulti(seed, m.uid, m.joinedAt, m.invitedByUid.value_or(QString()),
                    m.invitedByName.value_or(QString()), m.isAdmin);
}

}  // namespace larkspan
