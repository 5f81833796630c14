#pragma once

#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

// The signed-in account's membership record, the document "users/{uid}/private/account", written only by
// the backend. Immutable value.
struct Membership {
  QString uid;  // the uid the record was read for
  QDateTime joinedAt;
  std::optional<QString> invitedByUid;
  std::optional<QString> invitedByName;
  bool isAdmin = false;

  // The membership a document's fields describe, or none: none without fields (no document) and without a
  // timestamp "joinedAt" (ISO text does not count). The two names are kept only when they are text;
  // isAdmin only for the boolean true. Never fails: a malformed record reads as no membership.
  static std::optional<Membership> fromAccountData(const QString& uid,
                                                   const std::optional<fb::firestore::MapValue>& data);

  // "Membership(uid: ..., joinedAt: ..., invitedByUid: ..., invitedByName: ..., isAdmin: ...)"
  QString toString() const;

  friend bool operator==(const Membership&, const Membership&) = default;
};

size_t qHash(const Membership& membership, size_t seed = 0);

}  // namespace larkspan
