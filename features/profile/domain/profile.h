#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

// A member's profile, the document "users/{uid}". Immutable value.
struct Profile {
  QString uid;  // the document id
  QString displayName;
  std::optional<QString> photoPath;  // storage path of the avatar object
  std::optional<QString> bio;
  QDateTime createdAt;
  bool discoverableByContacts = true;

  friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace larkspan
