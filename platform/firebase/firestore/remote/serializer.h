#pragma once

#include "platform/firebase/firestore/core/query.h"
#include "platform/firebase/firestore/model/mutation.h"
#include "platform/firebase/firestore/remote/watch_change.h"

#include "google/firestore/v1/firestore.pb.h"

namespace fb::firestore {

namespace v1 = google::firestore::v1;

// Converts between the model and the google.firestore.v1 messages for one database. Decoding never trusts the
// server: a malformed message throws FirestoreException (data-loss) with a reason, which callers turn into a
// stream error rather than a crash.
class Serializer {
 public:
  explicit Serializer(DatabaseId database) : database_(std::move(database)) {}

  const DatabaseId& database() const { return database_; }

  v1::Value encodeValue(const Value& value) const;
  Value decodeValue(const v1::Value& proto) const;
  MapValue decodeFields(const google::protobuf::Map<std::string, v1::Value>& fields) const;
  void encodeFields(const MapValue& map, google::protobuf::Map<std::string, v1::Value>* out) const;

  static google::protobuf::Timestamp encodeTimestamp(const Timestamp& t);
  static Timestamp decodeTimestamp(const google::protobuf::Timestamp& proto);

  QString encodeKey(const DocumentKey& key) const;
  DocumentKey decodeKey(const std::string& name) const;
  std::string encodeResourcePath(const ResourcePath& path) const;  // ".../documents/a/b"

  v1::Document encodeDocument(const DocumentKey& key, const MapValue& data) const;
  // A found document; its version is the update time.
  Document decodeFoundDocument(const v1::Document& proto) const;
  // A BatchGetDocuments answer: found or missing (at the read time).
  Document decodeBatchGetResponse(const v1::BatchGetDocumentsResponse& proto) const;

  v1::Write encodeMutation(const Mutation& m) const;
  Mutation decodeMutation(const v1::Write& proto) const;
  MutationResult decodeWriteResult(const v1::WriteResult& proto, const SnapshotVersion& commitTime) const;

  v1::Target::QueryTarget encodeQueryTarget(const core::Query& query) const;
  core::Query decodeQueryTarget(const v1::Target::QueryTarget& proto) const;
  // A listen target for the query: a documents target for a single document, else a query target.
  v1::Target encodeTarget(const core::Query& query, TargetId id, const QByteArray& resumeToken) const;
  core::Query decodeTarget(const v1::Target& proto) const;

  // A reference value from its document name (any database).
  Value decodeReference(const std::string& name) const;

  WatchChange decodeWatchChange(const v1::ListenResponse& proto) const;
  // The read time of a NO_CHANGE for all targets (a consistent snapshot), or zero.
  static SnapshotVersion snapshotVersionOf(const v1::ListenResponse& proto);

 private:
  v1::StructuredQuery::Filter encodeFilter(const core::FieldFilter& filter) const;
  void decodeFilter(const v1::StructuredQuery::Filter& proto, std::vector<core::FieldFilter>& out) const;

  DatabaseId database_;
};

}  // namespace fb::firestore
