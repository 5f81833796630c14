/*
 * Converts the results of the invite functions between maps and records, and gives each record a
 * text form and a hash. The fromJson readers rely on the strict field readers, so a malformed
 * result throws and yields no half-filled record. The one leniency is an unfamiliar preview
 * status, which reads as unknown. Hashes cover the fields that equality compares, so a new field
 * has to be added to the reader, the writer, the text form and the hash.
 */
#include "features/invites/domain/invite_records.h"

#include "features/invites/domain/invite_fields.h"

#include <QHash>

#include <array>

namespace larkspan {

using namespace invite_fields;

namespace {

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The names InvitePreview::fromJson can recognise. An enumerator added to InviteLinkStatus must be
// added here too, or its name would read as unknown.
constexpr std::array<InviteLinkStatus, 5> kStatuses = {InviteLinkStatus::valid, InviteLinkStatus::expired,
                                                       InviteLinkStatus::full, InviteLinkStatus::revoked,
                                                       InviteLinkStatus::unknown};

}  // namespace

// unknown leaves the switch to share the last return, which also serves a value outside the
// enumeration.
QString inviteLinkStatusName(InviteLinkStatus status) {
  switch (status) {
    case InviteLinkStatus::valid:
      return QStringLiteral("valid");
    case InviteLinkStatus::expired:
      return QStringLiteral("expired");
    case InviteLinkStatus::full:
      return QStringLiteral("full");
    case InviteLinkStatus::revoked:
      return QStringLiteral("revoked");
    case InviteLinkStatus::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

// The five counts are required and taken as sent, not worked out from one another. A missing
// nextInviteAt is accepted and stays empty.
InviteAllowance InviteAllowance::fromJson(const MapValue& json) {
  return InviteAllowance{
      .limit = requireInteger(json, QStringLiteral("limit")),
      .used = requireInteger(json, QStringLiteral("used")),
      .remaining = requireInteger(json, QStringLiteral("remaining")),
      .reserved = requireInteger(json, QStringLiteral("reserved")),
      .available = requireInteger(json, QStringLiteral("available")),
      .nextInviteAt = optionalTime(json, QStringLiteral("nextInviteAt")),
  };
}

// nextInviteAt is written as null when there is none, so the map has the same keys for every
// allowance.
MapValue InviteAllowance::toJson() const {
  return MapValue{{QStringLiteral("limit"), static_cast<long long>(limit)},
                  {QStringLiteral("used"), static_cast<long long>(used)},
                  {QStringLiteral("remaining"), static_cast<long long>(remaining)},
                  {QStringLiteral("reserved"), static_cast<long long>(reserved)},
                  {QStringLiteral("available"), static_cast<long long>(available)},
                  {QStringLiteral("nextInviteAt"), timeValue(nextInviteAt)}};
}

QString InviteAllowance::toString() const {
  return QStringLiteral(
             "InviteAllowance(limit: %1, used: %2, remaining: %3, reserved: %4, available: %5, nextInviteAt: "
             "%6)")
      .arg(limit)
      .arg(used)
      .arg(remaining)
      .arg(reserved)
      .arg(available)
      .arg(orNone(nextInviteAt));
}

// A status that is missing, null or not text throws, but text with an unfamiliar name does not:
// "paused" gives a preview with status unknown, and the other fields are still read.
InvitePreview InvitePreview::fromJson(const MapValue& json) {
  const Value* status = present(json, QStringLiteral("status"));
  if (!status)
    throw InviteFormatException(QStringLiteral("\"status\" is missing"));
  if (status->type() != Value::Type::String)
    throw InviteFormatException(QStringLiteral("\"status\" is not text"));
  InviteLinkStatus read = InviteLinkStatus::unknown;
  for (InviteLinkStatus candidate : kStatuses) {
    // The comparison is exact and case-sensitive, so "Valid" reads as unknown.
    if (inviteLinkStatusName(candidate) == status->toString())
      read = candidate;
  }
  // The photo address is kept as received; isLoadableInviterPhotoUrl is the separate test of
  // whether it may be loaded.
  return InvitePreview{
      .status = read,
      .inviterName = optionalText(json, QStringLiteral("inviterName")),
      .inviterPhotoUrl = optionalText(json, QStringLiteral("inviterPhotoUrl")),
      .expiresAt = optionalTime(json, QStringLiteral("expiresAt")),
      .isRoot = optionalBool(json, QStringLiteral("isRoot")),
  };
}

// An unfamiliar status is written as "unknown", since the name received is not kept.
MapValue InvitePreview::toJson() const {
  return MapValue{{QStringLiteral("status"), inviteLinkStatusName(status)},
                  {QStringLiteral("inviterName"), textValue(inviterName)},
                  {QStringLiteral("inviterPhotoUrl"), textValue(inviterPhotoUrl)},
                  {QStringLiteral("expiresAt"), timeValue(expiresAt)},
                  {QStringLiteral("isRoot"), isRoot}};
}

QString InvitePreview::toString() const {
  return QStringLiteral(
             "InvitePreview(status: %1, inviterName: %2, inviterPhotoUrl: %3, expiresAt: %4, "
             "isRoot: %5)")
      .arg(inviteLinkStatusName(status), orNone(inviterName), orNone(inviterPhotoUrl), orNone(expiresAt),
           boolText(isRoot));
}

// All three fields are required, because a seat is of no use without its identifier, its sign-in
// token or its end. The token's content is not checked, only that it is text.
InviteSeat InviteSeat::fromJson(const MapValue& json) {
  return InviteSeat{.seatId = requireText(json, QStringLiteral("seatId")),
                    .customToken = requireText(json, QStringLiteral("customToken")),
                    .expiresAt = requireTime(json, QStringLiteral("expiresAt"))};
}

// Holds the custom token in clear, so the map is as sensitive as the token itself; toString is the
// form for logs.
MapValue InviteSeat::toJson() const {
  return MapValue{{QStringLiteral("seatId"), seatId},
                  {QStringLiteral("customToken"), customToken},
                  {QStringLiteral("expiresAt"), timeValue(expiresAt)}};
}

QString InviteSeat::toString() const {
  return QStringLiteral("InviteSeat(seatId: %1, customToken: %2, expiresAt: %3)")
      .arg(seatId, kRedacted, orNone(std::optional(expiresAt)));
}

// Only depth is required. The inviter fields may be absent, as for a newcomer whom nobody invited,
// and a missing alreadyMember reads as false.
InviteJoinResult InviteJoinResult::fromJson(const MapValue& json) {
  return InviteJoinResult{.depth = requireInteger(json, QStringLiteral("depth")),
                          .invitedByUid = optionalText(json, QStringLiteral("invitedByUid")),
                          .invitedByName = optionalText(json, QStringLiteral("invitedByName")),
                          .alreadyMember = optionalBool(json, QStringLiteral("alreadyMember"))};
}

MapValue InviteJoinResult::toJson() const {
  return MapValue{{QStringLiteral("depth"), static_cast<long long>(depth)},
                  {QStringLiteral("invitedByUid"), textValue(invitedByUid)},
                  {QStringLiteral("invitedByName"), textValue(invitedByName)},
                  {QStringLiteral("alreadyMember"), alreadyMember}};
}

// depth fills %1 in its own call, and the three texts then take %2 to %4.
QString InviteJoinResult::toString() const {
  return QStringLiteral("InviteJoinResult(depth: %1, invitedByUid: %2, invitedByName: %3, alreadyMember: %4)")
      .arg(depth)
      .arg(orNone(invitedByUid), orNone(invitedByName), boolText(alreadyMember));
}

size_t qHash(const InviteAllowance& v, size_t seed) {
  return qHashMulti(seed, v.limit, v.used, v.remaining, v.reserved, v.available,
                    v.nextInviteAt.value_or(QDateTime()));
}

// An absent name and an empty one hash alike but do not compare equal, which costs at most a
// collision.
size_t qHash(const InvitePreview& v, size_t seed) {
  return qHashMulti(seed, static_cast<int>(v.status), v.inviterName.value_or(QString()),
                    v.inviterPhotoUrl.value_or(QString()), v.expiresAt.value_or(QDateTime()), v.isRoot);
}

// The token takes part in the hash because equality compares it too.
size_t qHash(const InviteSeat& v, size_t seed) {
  return qHashMulti(seed, v.seatId, v.customToken, v.expiresAt);
}

size_t qHash(const InviteJoinResult& v, size_t seed) {
  return qHashMulti(seed, v.depth, v.invitedByUid.value_or(QString()), v.invitedByName.value_or(QString()),
                    v.alreadyMember);
}

}  // namespace larkspan
