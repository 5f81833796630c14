#pragma once

#include "core/firestore/date_time.h"
#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QString>

#include <cstdint>
#include <optional>

// The circle documents as the client reads them. The backend writes all of them; the readers are strict:
// a missing or mistyped field fails the read (and with it a whole live list), never a default in its place.
// Shared rules: required text is text; optional text is text, null or absent; a required time is a
// timestamp; an optional time a timestamp, null or absent; a count is any number, truncated toward zero; a
// truth value is a bool, an optional one null or absent for false. "id" is the document id, put into the
// data by the repository before reading.

namespace larkspan {

// A circle document whose fields do not have the types the client reads.
class CircleFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// circles/{circleId}.
struct Circle {
  QString id;
  QString name;
  std::optional<QString> photoPath;
  std::optional<QString> createdBy;
  bool isDirect = false;
  int64_t memberCount = 0;
  int64_t mediaCount = 0;
  int64_t photoCount = 0;
  int64_t videoCount = 0;
  DateTime createdAt;

  static Circle fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const Circle&, const Circle&) = default;
};

// users/{uid}/circles/{circleId}: the signed-in member's own entry for one circle.
struct CircleInbox {
  QString id;
  QString name;
  std::optional<QString> lastMessagePreview;
  DateTime updatedAt;
  int64_t unreadCount = 0;
  bool muted = false;
  std::optional<DateTime> archivedAt;
  std::optional<DateTime> eventEndsAt;
  bool hidden = false;  // left out of the listed circles, still accessible
  std::optional<QString> directPartnerUid;

  static CircleInbox fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const CircleInbox&, const CircleInbox&) = default;
};

// circles/{circleId}/members/{uid}. The uid is the document's own field; "id" is not read.
struct CircleMember {
  QString uid;
  QString role = QStringLiteral("member");
  std::optional<QString> addedBy;
  DateTime joinedAt;
  std::optional<DateTime> lastReadAt;

  static CircleMember fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const CircleMember&, const CircleMember&) = default;
};

// users/{uid}/circleInvitations/{circleId}: one pending invitation; id is the invited-to circle's id.
struct CircleInvitation {
  QString id;
  QString invitationId;
  QString name;
  QString invitedByUid;
  QString invitedByName;
  DateTime createdAt;

  static CircleInvitation fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const CircleInvitation&, const CircleInvitation&) = default;
};

// circles/{circleId}/activity/{activityId}; the line with id "created" was written at the circle's creation.
struct CircleActivity {
  QString id;
  QString kind;  // "join", "media", "post", or another the client shows generically
  std::optional<QString> actorUid;
  int64_t count = 0;
  std::optional<QString> postId;
  DateTime createdAt;

  static CircleActivity fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const CircleActivity&, const CircleActivity&) = default;
};

size_t qHash(const Circle& value, size_t seed = 0);
size_t qHash(const CircleInbox& value, size_t seed = 0);
size_t qHash(const CircleMember& value, size_t seed = 0);
size_t qHash(const CircleInvitation& value, size_t seed = 0);
size_t qHash(const CircleActivity& value, size_t seed = 0);

}  // namespace larkspan
