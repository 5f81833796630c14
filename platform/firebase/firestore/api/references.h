#pragma once

#include "platform/firebase/firestore/api/snapshots.h"
#include "platform/firebase/firestore/core/query.h"
#include "platform/firebase/firestore/util/status.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fb::firestore {

// How a write that may complete before the server answers ended.
enum class WriteOutcome {
  Acknowledged,  // the server applied it
  HeldLocally,   // offline: it is in the local write queue, kept across restarts, and goes out when back
                 // online
};

class CollectionReference;
class Firestore;

// Where a get reads: the server, falling back to the cache when offline (Default); only the server; only the
// cache.
enum class Source { Default, Server, Cache };

struct SetOptions {
  bool merge = false;
  std::vector<FieldPath> mergeFields;  // merge only these fields
  static SetOptions mergeAll() { return {true, {}}; }
  static SetOptions mergeOnly(std::vector<FieldPath> fields) { return {true, std::move(fields)}; }
};

// A live listener. Removing it (remove(), or destroying the registration) stops the callbacks at once, also
// those already queued. Movable, not copyable.
class ListenerRegistration {
 public:
  ListenerRegistration() = default;
  ListenerRegistration(std::weak_ptr<Firestore> firestore, int id)
      : firestore_(std::move(firestore)), id_(id) {}
  ListenerRegistration(ListenerRegistration&& other) noexcept { *this = std::move(other); }
  ListenerRegistration& operator=(ListenerRegistration&& other) noexcept;
  ListenerRegistration(const ListenerRegistration&) = delete;
  ListenerRegistration& operator=(const ListenerRegistration&) = delete;
  ~ListenerRegistration() { remove(); }

  void remove();
  bool active() const { return id_ != 0; }

 private:
  std::weak_ptr<Firestore> firestore_;
  int id_ = 0;
};

using DocumentSnapshotCallback = std::function<void(const DocumentSnapshot&, const FirestoreException*)>;
using QuerySnapshotCallback = std::function<void(const QuerySnapshot&, const FirestoreException*)>;

class DocumentReference {
 public:
  DocumentReference() = default;
  DocumentReference(std::shared_ptr<Firestore> firestore, DocumentKey key)
      : firestore_(std::move(firestore)), key_(std::move(key)) {}

  QString id() const { return key_.id(); }
  QString path() const { return key_.toString(); }
  const DocumentKey& key() const { return key_; }
  CollectionReference parent() const;
  // Throws invalid-argument for a path that does not name a collection.
  CollectionReference collection(const QString& path) const;
  // The reference as a document field value.
  Value toValue() const;
  Firestore& firestore() const { return *firestore_; }

  QCoro::Task<DocumentSnapshot> get(Source source = Source::Default) const;
  // Complete when the server acknowledged the write; a rejected write fails with the server's code.
  QCoro::Task<void> set(const MapValue& data, const SetOptions& options = {}) const;
  // Fields by dotted path; fails with not-found when the document does not exist.
  QCoro::Task<void> update(const MapValue& fields) const;
  QCoro::Task<void> update(const std::vector<std::pair<FieldPath, Value>>& fields) const;
  QCoro::Task<void> remove() const;
  // As set() and remove(), but complete once the write is held locally while the client is offline (see
  // Firestore::writeOrHoldOffline).
  QCoro::Task<WriteOutcome> setOrHoldOffline(const MapValue& data, const SetOptions& options = {}) const;
  QCoro::Task<WriteOutcome> removeOrHoldOffline() const;

  ListenerRegistration addSnapshotListener(DocumentSnapshotCallback callback) const {
    return addSnapshotListener(MetadataChanges::Exclude, std::move(callback));
  }
  ListenerRegistration addSnapshotListener(MetadataChanges changes, DocumentSnapshotCallback callback) const;

  friend bool operator==(const DocumentReference& a, const DocumentReference& b) {
    return a.firestore_ == b.firestore_ && a.key_ == b.key_;
  }

 private:
  std::shared_ptr<Firestore> firestore_;
  DocumentKey key_;
};

class Query {
 public:
  enum class Direction { Ascending, Descending };
  enum class Op {
    Equal,
    NotEqual,
    LessThan,
    LessThanOrEqual,
    GreaterThan,
    GreaterThanOrEqual,
    ArrayContains,
    ArrayContainsAny,
    In,
    NotIn
  };

  Query(std::shared_ptr<Firestore> firestore, core::Query query)
      : firestore_(std::move(firestore)), query_(std::move(query)) {}

  // Every builder throws invalid-argument at once for a query the client or the backend would always refuse.
  Query where(const QString& field, Op op, const Value& value) const {
    return where(FieldPath::fromDotted(field), op, value);
  }
  Query where(const FieldPath& field, Op op, const Value& value) const;
  Query whereEqualTo(const QString& field, const Value& value) const {
    return where(field, Op::Equal, value);
  }
  Query orderBy(const QString& field, Direction direction = Direction::Ascending) const {
    return orderBy(FieldPath::fromDotted(field), direction);
  }
  Query orderBy(const FieldPath& field, Direction direction = Direction::Ascending) const;
  Query limit(int n) const;
  Query limitToLast(int n) const;
  // Cursors by values of the order-by fields (a document id or reference for the id field), or by a document.
  Query startAt(const ArrayValue& values) const { return bound(values, true, true); }
  Query startAfter(const ArrayValue& values) const { return bound(values, false, true); }
  Query endAt(const ArrayValue& values) const { return bound(values, true, false); }
  Query endBefore(const ArrayValue& values) const { return bound(values, false, false); }
  Query startAt(const DocumentSnapshot& snapshot) const { return bound(snapshot, true, true); }
  Query startAfter(const DocumentSnapshot& snapshot) const { return bound(snapshot, false, true); }
  Query endAt(const DocumentSnapshot& snapshot) const { return bound(snapshot, true, false); }
  Query endBefore(const DocumentSnapshot& snapshot) const { return bound(snapshot, false, false); }

  QCoro::Task<QuerySnapshot> get(Source source = Source::Default) const;
  ListenerRegistration addSnapshotListener(QuerySnapshotCallback callback) const {
    return addSnapshotListener(MetadataChanges::Exclude, std::move(callback));
  }
  ListenerRegistration addSnapshotListener(MetadataChanges changes, QuerySnapshotCallback callback) const;

  const core::Query& coreQuery() const { return query_; }
  Firestore& firestore() const { return *firestore_; }

 protected:
  Query bound(const ArrayValue& values, bool inclusive, bool start) const;
  Query bound(const DocumentSnapshot& snapshot, bool inclusive, bool start) const;
  Value parseKeyValue(const Value& value) const;

  std::shared_ptr<Firestore> firestore_;
  core::Query query_;
};

class CollectionReference : public Query {
 public:
  CollectionReference(std::shared_ptr<Firestore> firestore, ResourcePath path);

  QString id() const { return query_.path().last(); }
  QString path() const { return query_.path().toString(); }
  // The parent document; none for a top-level collection.
  std::optional<DocumentReference> parent() const;
  // Throws invalid-argument for an id that does not name a document below this collection.
  DocumentReference document(const QString& pathOrId) const;
  // A new document with a random 20-character id.
  DocumentReference document() const;
  // Writes the data to a new document; completes with its reference once acknowledged.
  QCoro::Task<DocumentReference> add(const MapValue& data) const;
};

// A random 20-character document id from A-Z, a-z and 0-9.
QString autoId();

}  // namespace fb::firestore
