#pragma once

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

  friend bool operator==(const Membership&, const Membership&) = default;
};

}  // namespace larkspan
