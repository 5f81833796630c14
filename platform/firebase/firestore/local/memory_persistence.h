/*
 * One object serves as all three caches, with its data in maps that go away with it. Callers get
 * each cache through an accessor that returns this same object, so acknowledgeBatch can update
 * documents and queue together. Reads return copies, which later writes do not change.
 */
#pragma once

#include "platform/firebase/firestore/local/persistence.h"

#include <map>

namespace fb::firestore {

// Persistence that lives as long as the client: a cache that does not survive a restart.
class MemoryPersistence final : public Persistence, RemoteDocumentCache, MutationQueue, TargetCache {
 public:
  // The cache interfaces are private bases, so outside code cannot convert the object to them
  // itself and needs these accessors.
  RemoteDocumentCache& remoteDocuments() override { return *this; }
  MutationQueue& mutationQueue() override { return *this; }
  TargetCache& targetCache() override { return *this; }
  void clear() override;
  void acknowledgeBatch(int batchId, const std::vector<Document>& documents) override;
  // Writes land in the maps directly, so reads inside see them at once, and a nested call just
  // runs in place.
  void runInBatch(const std::function<void()>& writes) override { writes(); }

  // RemoteDocumentCache
  void add(const Document& doc) override { docs_.insert_or_assign(doc.key(), doc); }
  void remove(const DocumentKey& key) override { docs_.erase(key); }
  std::optional<Document> get(const DocumentKey& key) override;
  std::vector<Document> collection(const ResourcePath& collectionPath) override;

  // MutationQueue
  void addBatch(const MutationBatch& batch) override;
  void removeBatch(int batchId) override { batches_.erase(batchId); }
  std::vector<MutationBatch> allBatches() override;
  int highestBatchId() override { return highestBatchId_; }

  // TargetCache
  std::optional<TargetData> targetForQuery(const core::Query& query) override;
  void saveTarget(const TargetData& target) override;
  void removeTarget(TargetId id) override;
  DocumentKeySet targetKeys(TargetId id) override;
  bool containsKey(TargetId id, const DocumentKey& key) override;
  void addTargetKeys(TargetId id, const DocumentKeySet& keys) override;
  void removeTargetKeys(TargetId id, const DocumentKeySet& keys) override;
  TargetId highestTargetId() override { return highestTargetId_; }

 private:
  std::map<DocumentKey, Document> docs_;
  // Ordered by id, which makes allBatches return the oldest write first, the order LocalStore
  // replays them in.
  std::map<int, MutationBatch> batches_;
  int highestBatchId_ = 0;
  std::map<TargetId, TargetData> targets_;
  std::map<QString, TargetId> targetsByQuery_;
  std::map<TargetId, DocumentKeySet> keys_;
  TargetId highestTargetId_ = 0;
};

}  // namespace fb::firestore
