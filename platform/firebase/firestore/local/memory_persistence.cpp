/*
 * Keeps documents, pending batches and query targets in ordered maps, and answers reads with
 * copies from them. The order does part of the work: a collection is one stretch of docs_, and
 * batches come out by rising id. A target is spread over three maps, its data, its query's
 * canonical id and its keys, which removeTarget clears together.
 */
#include "platform/firebase/firestore/local/memory_persistence.h"

namespace fb::firestore {

// The highest batch and target ids are kept, so ids handed out after clearing still lie above the
// earlier ones.
void MemoryPersistence::clear() {
  docs_.clear();
  batches_.clear();
  targets_.clear();
  targetsByQuery_.clear();
  keys_.clear();
}

std::optional<Document> MemoryPersistence::get(const DocumentKey& key) {
  auto it = docs_.find(key);
  if (it == docs_.end())
    return std::nullopt;
  return it->second;
}

std::vector<Document> MemoryPersistence::collection(const ResourcePath& collectionPath) {
  std::vector<Document> out;
  // Keys order by path, so a collection's documents follow the collection path itself.
  const DocumentKey start(collectionPath.child(QString()));  // sorts before every child id
  // Walks from the first possible child to the first path outside the collection. Deeper documents
  // lie in between and are passed over: for rooms, rooms/a and rooms/b are taken, rooms/a/msgs/1
  // is not.
  for (auto it = docs_.lower_bound(start); it != docs_.end(); ++it) {
    const ResourcePath& p = it->first.path();
    if (!collectionPath.isPrefixOf(p))
      break;
    if (collectionPath.isImmediateParentOf(p))
      out.push_back(it->second);
  }
  return out;
}

void MemoryPersistence::addBatch(const MutationBatch& batch) {
  batches_.insert_or_assign(batch.batchId, batch);
  // Not lowered when a batch is removed, so the id of a finished batch is not taken for free.
  highestBatchId_ = std::max(highestBatchId_, batch.batchId);
}

std::vector<MutationBatch> MemoryPersistence::allBatches() {
  std::vector<MutationBatch> out;
  for (const auto& [id, b] : batches_)
    out.push_back(b);
  return out;
}

std::optional<TargetData> MemoryPersistence::targetForQuery(const core::Query& query) {
  auto it = targetsByQuery_.find(query.canonicalId());
  if (it == targetsByQuery_.end())
    return std::nullopt;
  return targets_.at(it->second);
}

void MemoryPersistence::saveTarget(const TargetData& target) {
  targets_.insert_or_assign(target.targetId, target);
  targetsByQuery_.insert_or_assign(target.query.canonicalId(), target.targetId);
  highestTargetId_ = std::max(highestTargetId_, target.targetId);
}

void MemoryPersistence::removeTarget(TargetId id) {
  auto it = targets_.find(id);
  if (it == targets_.end())
    return;
  // Must come before the erase below, which destroys the query this reads through the iterator.
  targetsByQuery_.erase(it->second.query.canonicalId());
  targets_.erase(it);
  keys_.erase(id);
}

bool MemoryPersistence::containsKey(TargetId id, const DocumentKey& key) {
  auto it = keys_.find(id);
  return it != keys_.end() && it->second.count(key) > 0;
}

DocumentKeySet MemoryPersistence::targetKeys(TargetId id) {
  auto it = keys_.find(id);
  return it == keys_.end() ? DocumentKeySet{} : it->second;
}

void MemoryPersistence::addTargetKeys(TargetId id, const DocumentKeySet& keys) {
  // Creates the key set on first use, so keys can be added before the target itself is saved.
  keys_[id].insert(keys.begin(), keys.end());
}

void MemoryPersistence::removeTargetKeys(TargetId id, const DocumentKeySet& keys) {
  auto it = keys_.find(id);
  if (it == keys_.end())
    return;
  for (const DocumentKey& k : keys)
    it->second.erase(k);
}

void MemoryPersistence::acknowledgeBatch(int batchId, const std::vector<Document>& documents) {
  for (const Document& d : documents)
    add(d);
  removeBatch(batchId);
}

}  // namespace fb::firestore
