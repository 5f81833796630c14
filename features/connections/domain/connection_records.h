#pragma once

#include "core/ids/document_id.h"
#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace larkspan {

// A connection document, request document or function result whose fields do not have the types the client
// reads. Raised by the readers below; the repository turns it into a ConnectionFailure.
class ConnectionFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// How the signed-in member stands to another person.
enum class Relationship { none, incoming, outgoing, connected };
// How a connection or request came about.
enum class ConnectionSource { contacts, email };
enum class ConnectionRequestStatus { pending, accepted, declined, cancelled };

// Each value travels as its name; any other text throws ConnectionFormatException.
QString toString(Relationship value);
QString toString(ConnectionSource value);
QString toString(ConnectionRequestStatus value);
Relationship relationshipFromString(const QString& text);
ConnectionSource connectionSourceFromString(const QString& text);
ConnectionRequestStatus connectionRequestStatusFromString(const QString& text);

// users/{uid}/connections/{otherUid}, written by the backend on both sides.
struct Connection {
  QString otherUid;
  QDateTime since;
  ConnectionSource source = ConnectionSource::contacts;

  static Connection fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const Connection&, const Connection&) = default;
};

// connectionRequests/{id}, written by the backend. `id` is the document id, put in by the reader.
struct ConnectionRequest {
  QString id;
  QString fromUid;
  QString toUid;
  ConnectionRequestStatus status = ConnectionRequestStatus::pending;
  ConnectionSource source = ConnectionSource::contacts;
  bool senderVisible = true;
  QDateTime createdAt;
  QDateTime updatedAt;

  // Reads the fields with "id" set to the document id.
  static ConnectionRequest fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const ConnectionRequest&, const ConnectionRequest&) = default;
};

// users/{uid}/blocks/{otherUid}, written by the backend.
struct BlockedPerson {
  QString otherUid;
  QDateTime createdAt;

  static BlockedPerson fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
  friend bool operator==(const BlockedPerson&, const BlockedPerson&) = default;
};

// The result of "sendConnectionRequest".
struct ConnectionRequestResult {
  QString requestId;
  Relationship relationship = Relationship::none;

  static ConnectionRequestResult fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  QString toString() const;
  friend bool operator==(const ConnectionRequestResult&, const ConnectionRequestResult&) = default;
};

// A person found by a contact hash ("findPersonByEmail", "matchContacts").
struct ContactMatch {
  QString hash;
  QString uid;
  QString displayName;
  std::optional<QString> photoPath;
  Relationship relationship = Relationship::none;

  static ContactMatch fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  QString toString() const;
  friend bool operator==(const ContactMatch&, const ContactMatch&) = default;
};

size_t qHash(const Connection& value, size_t seed = 0);
size_t qHash(const ConnectionRequest& value, size_t seed = 0);
size_t qHash(const BlockedPerson& value, size_t seed = 0);
size_t qHash(const ConnectionRequestResult& value, size_t seed = 0);
size_t qHash(const ContactMatch& value, size_t seed = 0);

}  // namespace larkspan
