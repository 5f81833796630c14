#pragma once

#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

// A profile document whose fields do not have the types the client reads.
class ProfileFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// A member's profile, the document "users/{uid}". Immutable value.
struct Profile {
  QString uid;  // the document id, never a field of the document
  QString displayName;
  std::optional<QString> photoPath;  // storage path of the avatar object
  std::optional<QString> bio;
  QDateTime createdAt;
  bool discoverableByContacts = true;

  // Reads the fields of a document (with "uid" put in by the reader): "displayName" a string; "photoPath" and
  // "bio" a string, null or missing; "createdAt" a timestamp; "discoverableByContacts" a boolean, null or
  // missing (true). Throws ProfileFormatException for any other type.
  static Profile fromJson(const fb::firestore::MapValue& json);
  // The five document fields (no uid), createdAt as a timestamp of microsecond precision.
  fb::firestore::MapValue toJson() const;

  // "Profile(uid: ..., displayName: ..., photoPath: ..., bio: ..., createdAt: ..., discoverableByContacts:
  // ...)"
  QString toString() const;

  friend bool operator==(const Profile&, const Profile&) = default;
};

size_t qHash(const Profile& profile, size_t seed = 0);

}  // namespace larkspan
