#pragma once

#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The records the invite functions return. Readers are strict (InviteFormatException, DateFormatException);
// callers read results through parseCallable, which turns such a failure into "bad-response".

namespace larkspan {

// How many people the member may still invite. The result of "getInviteAllowance".
struct InviteAllowance {
  qint64 limit = 0;
  qint64 used = 0;
  qint64 remaining = 0;
  qint64 reserved = 0;
  qint64 available = 0;
  std::optional<QDateTime> nextInviteAt;

  static InviteAllowance fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const InviteAllowance&, const InviteAllowance&) = default;
};

// What a token stands for; wire names are the enumerators' names, and an unknown name reads as unknown.
enum class InviteLinkStatus { valid, expired, full, revoked, unknown };

QString inviteLinkStatusName(InviteLinkStatus status);

// The result of "previewInviteLink".
struct InvitePreview {
  InviteLinkStatus status = InviteLinkStatus::unknown;
  std::optional<QString> inviterName;
  std::optional<QString> inviterPhotoUrl;
  std::optional<QDateTime> expiresAt;
  bool isRoot = false;  // the newcomer becomes a first member, invited by nobody

  // The preview of a token that cannot be one: unknown, not a root, nothing else.
  static InvitePreview unusable() { return InvitePreview{}; }

  static InvitePreview fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const InvitePreview&, const InvitePreview&) = default;
};

// A seat held on a link for a newcomer. The result of "startInviteSignup".
struct InviteSeat {
  QString seatId;
  QString customToken;  // signs in the placeholder account: a credential
  QDateTime expiresAt;

  static InviteSeat fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  // The custom token redacted.
  QString toString() const;
  friend bool operator==(const InviteSeat&, const InviteSeat&) = default;
};

// The outcome of "completeInviteSignup".
struct InviteJoinResult {
  qint64 depth = 0;
  std::optional<QString> invitedByUid;
  std::optional<QString> invitedByName;
  bool alreadyMember = false;

  static InviteJoinResult fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const InviteJoinResult&, const InviteJoinResult&) = default;
};

size_t qHash(const InviteAllowance& value, size_t seed = 0);
size_t qHash(const InvitePreview& value, size_t seed = 0);
size_t qHash(const InviteSeat& value, size_t seed = 0);
size_t qHash(const InviteJoinResult& value, size_t seed = 0);

}  // namespace larkspan
