#pragma once

#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

// Where a link stands at a moment; also the growth dashboard's link state, whose wire names are the
// enumerators' names.
enum class InviteLinkState { active, full, expired, revoked };

QString inviteLinkStateName(InviteLinkState state);

// One invite link of a member, the document users/{uid}/inviteLinks/{linkId} (written only by the backend),
// or the "link" of a created link. Immutable value.
struct InviteLink {
  QString linkId;
  QString token;  // the 43-character invite token
  bool anonymous = false;
  qint64 cap = 0;
  qint64 uses = 0;
  QDateTime createdAt;
  QDateTime expiresAt;
  std::optional<QDateTime> revokedAt;
  std::optional<QDateTime> lastJoinAt;

  // Revoked first, then expired (at expiresAt itself too), then active while uses < cap, else full.
  InviteLinkState stateAt(const QDateTime& now) const;
  // The web address members share.
  QString url() const;

  // Strict: "linkId", "token", "cap" (number, truncated), "createdAt" and "expiresAt" (timestamp or ISO
  // text) required; "anonymous" a bool, "uses" a number (0), the other times optional. Throws
  // InviteFormatException or DateFormatException.
  static InviteLink fromJson(const fb::firestore::MapValue& json);
  // The fields with times as ISO-8601 text.
  fb::firestore::MapValue toJson() const;
  // Every field, the token redacted: it admits whoever holds it.
  QString toString() const;

  friend bool operator==(const InviteLink&, const InviteLink&) = default;
};

size_t qHash(const InviteLink& link, size_t seed = 0);

}  // namespace larkspan
