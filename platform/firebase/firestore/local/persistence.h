#pragma once

#include "platform/firebase/firestore/core/query.h"
#include "platform/firebase/firestore/model/mutation.h"
#include "platform/firebase/firestore/remote/watch_change.h"

#include <functional>
#include <optional>
#include <vector>

namespace fb::firestore {

// What the cache keeps of one listened query: its server-assigned state and whether its stored result was
// ever complete (the server marked it current).
struct TargetData {
  TargetId targetId = 0;
  core::Query query;
  QByteArray resumeToken;
  SnapshotVersion snapshotVersion;
  bool current = false;
};

// Documents as the server last sent them (or as an acknowledged write left them).
class RemoteDocumentCache {
 public:
  virtual ~RemoteDocumentCache() = default;
  virtual void add(const Document& doc) = 0;
  virtual void remove(const DocumentKey& key) = 0;
  // Found, missing or unknown; none when nothing is cached.
  virtual std::optional<Document> get(const DocumentKey& key) = 0;
  // Every cached document directly inside the collection, in key order.
  virtual std::vector<Document> collection(const ResourcePath& collectionPath) = 0;
};

// Local writes not yet acknowledged, in order. Batch ids only grow. A stored batch that cannot be read back
// is kept where it is (and reported), never dropped: it may be the user's only copy of that write.
class MutationQueue {
 public:
  virtual ~MutationQueue() = default;
  virtual void addBatch(const MutationBatch& batch) = 0;
  virtual void removeBatch(int batchId) = 0;
  virtual std::vector<MutationBatch> allBatches() = 0;
  virtual int highestBatchId() = 0;
};

// Listened queries and the keys the server said belong to each.
class TargetCache {
 public:
  virtual ~TargetCache() = default;
  virtual std::optional<TargetData> targetForQuery(const core::Query& query) = 0;
  virtual void saveTarget(const TargetData& target) = 0;
  virtual void removeTarget(TargetId id) = 0;
  virtual DocumentKeySet targetKeys(TargetId id) = 0;
  virtual bool containsKey(TargetId id, const DocumentKey& key) = 0;
  virtual void addTargetKeys(TargetId id, const DocumentKeySet& keys) = 0;
  virtual void removeTargetKeys(TargetId id, const DocumentKeySet& keys) = 0;
  virtual TargetId highestTargetId() = 0;
};

// One storage of the three caches, for one project, database and user. Memory or LevelDB; both pass the same
// contract tests. Not thread-safe: the client's thread only.
class Persistence {
 public:
  virtual ~Persistence() = default;
  virtual RemoteDocumentCache& remoteDocuments() = 0;
  virtual MutationQueue& mutationQueue() = 0;
  virtual TargetCache& targetCache() = 0;
  // Drops everything (cache clearing).
  virtual void clear() = 0;
  // Stores the documents an acknowledged batch left and removes the batch from the queue, all or nothing: a
  // crash in between must neither resend an applied batch nor lose its documents.
  virtual void acknowledgeBatch(int batchId, const std::vector<Document>& documents) = 0;
  // Runs `writes`, storing everything it writes as one, all or nothing: a remote event's documents, target
  // keys and resume token must never be stored in part (a resume token without its documents would skip
  // them for good). Inside, the point reads (get, containsKey, targetForQuery) see the writes made so far;
  // scans (collection, targetKeys, allBatches) are not to be used. Nested calls join the outer one.
  virtual void runInBatch(const std::function<void()>& writes) = 0;
};

}  // namespace fb::firestore
