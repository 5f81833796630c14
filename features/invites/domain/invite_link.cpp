/*
 * Converts a link between its stored map and InviteLink, and works out where it stands at a given
 * moment. The state is not a field: stateAt derives it from the revocation, the expiry and the
 * counts, so the same link can answer differently as time passes. toJson writes the keys that
 * fromJson reads, which lets a written link be read again.
 */
#include "features/invites/domain/invite_link.h"

#include "core/config/app_domains.h"
#include "features/invites/domain/invite_fields.h"

#include <QHash>

namespace larkspan {

using namespace invite_fields;

QString inviteLinkStateName(InviteLinkState state) {
  switch (state) {
    case InviteLinkState::active:
      return QStringLiteral("active");
    case InviteLinkState::full:
      return QStringLiteral("full");
    case InviteLinkState::expired:
      return QStringLiteral("expired");
    case InviteLinkState::revoked:
      return QStringLiteral("revoked");
  }
  return QStringLiteral("active");
}

// The order of the tests decides when several hold: a link both revoked and expired reports
// revoked, and one past its expiry reports expired even if it is also full. With a cap of 5, 4
// uses are active and 5 or more are full.
InviteLinkState InviteLink::stateAt(const QDateTime& now) const {
  if (revokedAt)
    return InviteLinkState::revoked;
  if (now >= expiresAt)
    return InviteLinkState::expired;
  if (uses < cap)
    return InviteLinkState::active;
  return InviteLinkState::full;
}

QString InviteLink::url() const {
  return AppDomains::inviteLink(token);
}

// The fields are read in the order written, so with several bad fields the first one decides which
// exception is thrown.
InviteLink InviteLink::fromJson(const MapValue& json) {
  return InviteLink{
      .linkId = requireText(json, QStringLiteral("linkId")),
      .token = requireText(json, QStringLiteral("token")),
      .anonymous = optionalBool(json, QStringLiteral("anonymous")),
      .cap = requireInteger(json, QStringLiteral("cap")),
      .uses = optionalInteger(json, QStringLiteral("uses"), 0),
      .createdAt = requireTime(json, QStringLiteral("createdAt")),
      .expiresAt = requireTime(json, QStringLiteral("expiresAt")),
      .revokedAt = optionalTime(json, QStringLiteral("revokedAt")),
      .lastJoinAt = optionalTime(json, QStringLiteral("lastJoinAt")),
  };
}

// The token is written in clear here, unlike in toString, so the result must be handled as a
// credential. Absent times become null entries, which optionalTime reads as absent.
MapValue InviteLink::toJson() const {
  return MapValue{
      {QStringLiteral("linkId"), linkId},
      {QStringLiteral("token"), token},
      {QStringLiteral("anonymous"), anonymous},
      {QStringLiteral("cap"), static_cast<long long>(cap)},
      {QStringLiteral("uses"), static_cast<long long>(uses)},
      {QStringLiteral("createdAt"), timeValue(createdAt)},
      {QStringLiteral("expiresAt"), timeValue(expiresAt)},
      {QStringLiteral("revokedAt"), timeValue(revokedAt)},
      {QStringLiteral("lastJoinAt"), timeValue(lastJoinAt)},
  };
}

// Each arg call fills the lowest-numbered places still open, so the calls must keep the order of
// the text: three strings, then cap as %4, uses as %5 and the four times as %6 to %9.
QString InviteLink::toString() const {
  return QStringLiteral(
             "InviteLink(linkId: %1, token: %2, anonymous: %3, cap: %4, uses: %5, createdAt: %6, expiresAt: "
             "%7, revokedAt: %8, lastJoinAt: %9)")
      .arg(linkId, kRedacted, anonymous ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(cap)
      .arg(uses)
      .arg(orNone(std::optional(createdAt)), orNone(std::optional(expiresAt)), orNone(revokedAt),
           orNone(lastJoinAt));
}

// An absent time hashes like an invalid QDateTime. The two may share a hash, since operator==
// still tells them apart.
size_t qHash(const InviteLink& link, size_t seed) {
  return qHashMulti(seed, link.linkId, link.token, link.anonymous, link.cap, link.uses, link.createdAt,
                    link.expiresAt, link.revokedAt.value_or(QDateTime()),
                    link.lastJoinAt.value_or(QDateTime()));
}

}  // namespace larkspan
