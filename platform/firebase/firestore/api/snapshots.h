#pragma once

#include "platform/firebase/firestore/core/view.h"

#include <memory>
#include <optional>
#include <vector>

namespace fb::firestore {

class Firestore;
class DocumentReference;
class Query;

// How a field whose server timestamp is still pending reads: as null (the default), as the local write time,
// or as the value it had before the write.
enum class ServerTimestampBehavior { None, Estimate, Previous };

enum class MetadataChanges { Exclude, Include };

class SnapshotMetadata {
 public:
  SnapshotMetadata() = default;
  SnapshotMetadata(bool hasPendingWrites, bool fromCache)
      : pending_(hasPendingWrites), fromCache_(fromCache) {}
  // Local writes are not yet confirmed by the server's listen stream.
  bool hasPendingWrites() const { return pending_; }
  // The data came from the local cache and may be out of date.
  bool isFromCache() const { return fromCache_; }
  friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;

 private:
  bool pending_ = false;
  bool fromCache_ = false;
};

class DocumentSnapshot {
 public:
  DocumentSnapshot() = default;
  DocumentSnapshot(std::shared_ptr<Firestore> firestore, DocumentKey key, std::optional<Document> doc,
                   SnapshotMetadata metadata);

  bool exists() const { return doc_ && doc_->exists(); }
  QString id() const { return key_.id(); }
  DocumentReference reference() const;
  const SnapshotMetadata& metadata() const { return metadata_; }
  // The fields; empty when the document does not exist.
  MapValue data(ServerTimestampBehavior behavior = ServerTimestampBehavior::None) const;
  // One field by dotted path or field path; none when absent.
  std::optional<Value> get(const QString& field,
                           ServerTimestampBehavior behavior = ServerTimestampBehavior::None) const;
  std::optional<Value> get(const FieldPath& field,
                           ServerTimestampBehavior behavior = ServerTimestampBehavior::None) const;

  const Document* document() const { return doc_ ? &*doc_ : nullptr; }
  const DocumentKey& key() const { return key_; }

 private:
  std::shared_ptr<Firestore> firestore_;
  DocumentKey key_;
  std::optional<Document> doc_;
  SnapshotMetadata metadata_;
};

class DocumentChange {
 public:
  enum class Type { Added, Modified, Removed };
  DocumentChange(Type type, DocumentSnapshot document, int oldIndex, int newIndex)
      : type_(type), document_(std::move(document)), oldIndex_(oldIndex), newIndex_(newIndex) {}
  Type type() const { return type_; }
  const DocumentSnapshot& document() const { return document_; }
  // -1 for an added document.
  int oldIndex() const { return oldIndex_; }
  // -1 for a removed document.
  int newIndex() const { return newIndex_; }

 private:
  Type type_;
  DocumentSnapshot document_;
  int oldIndex_;
  int newIndex_;
};

class QuerySnapshot {
 public:
  QuerySnapshot() = default;
  QuerySnapshot(std::shared_ptr<Firestore> firestore, ViewSnapshot snapshot, bool includesMetadataChanges);

  const SnapshotMetadata& metadata() const { return metadata_; }
  // In query order.
  std::vector<DocumentSnapshot> documents() const;
  int size() const { return static_cast<int>(snapshot_.documents.size()); }
  bool empty() const { return snapshot_.documents.empty(); }
  // What changed since the previous snapshot of this listener (everything is added in the first one).
  // Metadata-only changes are modifications and appear only when the listener included metadata changes and
  // changes asks too.
  std::vector<DocumentChange> docChanges(MetadataChanges changes = MetadataChanges::Exclude) const;

 private:
  DocumentSnapshot snapshotOf(const Document& doc) const;
  std::shared_ptr<Firestore> firestore_;
  ViewSnapshot snapshot_;
  SnapshotMetadata metadata_;
  bool includesMetadataChanges_ = false;
};

}  // namespace fb::firestore
