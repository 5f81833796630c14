/*
 * Shows the cached server documents with the pending local writes on top. A write enters through
 * writeLocally and stays in batches_, the in-memory copy of the stored queue, until
 * acknowledgeBatch folds it into the cached documents or rejectBatch drops it. Reads replay
 * batches_ over copies and leave the cache as it is. Documents from the server pass through
 * applyRemoteDocument, which decides by version whether they replace the cached one, and
 * trackUnconfirmed then keeps unconfirmed_ in step.
 */
#include "platform/firebase/firestore/local/local_store.h"

#include <algorithm>

namespace fb::firestore {

LocalStore::LocalStore(Persistence& persistence) : persistence_(persistence) {
  batches_ = persistence_.mutationQueue().allBatches();
  // Ids go on above the highest one known from either source, so none in use is given twice: with
  // batch 4 last in the queue and 7 recorded as highest, the next is 8.
  nextBatchId_ = std::max(persistence_.mutationQueue().highestBatchId(),
                          batches_.empty() ? 0 : batches_.back().batchId) +
                 1;
  const TargetId highest = persistence_.targetCache().highestTargetId();
  // The next even id above the highest: 4 gives 4 + 2 - 0 = 6, 5 gives 5 + 2 - 1 = 6, and 0 gives
  // 2. The check below lifts what a negative highest id gives to 2.
  nextTargetId_ = highest + 2 - (highest % 2);
  if (nextTargetId_ < 2)
    nextTargetId_ = 2;
}

MutationBatch LocalStore::writeLocally(std::vector<Mutation> mutations, const Timestamp& localWriteTime) {
  MutationBatch batch{nextBatchId_++, localWriteTime, std::move(mutations)};
  // Stored before it joins batches_, so a failed store leaves no write in memory that the queue
  // lacks.
  persistence_.mutationQueue().addBatch(batch);
  batches_.push_back(batch);
  return batch;
}

// The given id need not be pending: with 3, 5 and 6 in batches_, both 3 and 4 lead to 5, and 6
// gives null. The pointer leads into batches_, so use it before a batch is added or removed.
const MutationBatch* LocalStore::nextBatchAfter(int batchId) const {
  for (const MutationBatch& b : batches_) {
    if (b.batchId > batchId)
      return &b;
  }
  return nullptr;
}

bool LocalStore::hasPendingWrites(const DocumentKey& key) const {
  return std::any_of(batches_.begin(), batches_.end(),
                     [&](const MutationBatch& b) { return b.touches(key); });
}

DocumentKeySet LocalStore::acknowledgeBatch(int batchId, const std::vector<MutationResult>& results) {
  DocumentKeySet changed;
  auto it = std::find_if(batches_.begin(), batches_.end(),
                         [&](const MutationBatch& b) { return b.batchId == batchId; });
  if (it == batches_.end())
    return changed;
  // Every document state is worked out first, so the cache takes them with the batch's removal in one write.
  std::map<DocumentKey, Document> written;
  for (size_t i = 0; i < it->mutations.size(); ++i) {
    const Mutation& m = it->mutations[i];
    const MutationResult result = i < results.size() ? results[i] : MutationResult{};
    changed.insert(m.key());
    auto w = written.find(m.key());
    // The cache is read only for a key's first mutation. A second one on the same key builds on
    // the state the first left in written, which the cache does not have yet.
    if (w == written.end()) {
      Document stored = persistence_.remoteDocuments().get(m.key()).value_or(Document::invalid(m.key()));
      w = written.emplace(m.key(), std::move(stored)).first;
    }
    Document& doc = w->second;
    // The listen stream may have brought the written state (or a later one) before the acknowledgement: then
    // the cached document already is the server's and must not wait for a confirmation that has come.
    if (doc.isValid() && doc.version() >= result.version && !doc.hasCommittedMutations())
      continue;
    m.applyToRemoteDocument(doc, result);
  }
  std::vector<Document> documents;
  // Only documents that carry an acknowledged write are stored. One skipped above, say because
  // version 12 was cached when the result came with 10, has none and stays as it is in the cache.
  for (auto& [key, doc] : written) {
    if (doc.isValid() && doc.hasCommittedMutations())
      documents.push_back(std::move(doc));
  }
  // Storage changes first: if this throws, batches_ and unconfirmed_ still describe the state
  // before the acknowledgement.
  persistence_.acknowledgeBatch(batchId, documents);
  for (const Document& d : documents)
    trackUnconfirmed(d);
  batches_.erase(it);
  return changed;
}

DocumentKeySet LocalStore::rejectBatch(int batchId) {
  DocumentKeySet changed;
  auto it = std::find_if(batches_.begin(), batches_.end(),
                         [&](const MutationBatch& b) { return b.batchId == batchId; });
  if (it == batches_.end())
    return changed;
  for (const Mutation& m : it->mutations)
    changed.insert(m.key());
  // Cached documents need no undoing, since pending writes are replayed only on copies; the next
  // read simply leaves this batch out.
  persistence_.mutationQueue().removeBatch(batchId);
  batches_.erase(it);
  return changed;
}

DocumentKeySet LocalStore::withUnconfirmedWrites(const core::Query& query, DocumentKeySet remoteKeys) {
  if (query.isDocumentQuery())
    return remoteKeys;
  auto tracked = unconfirmed_.find(query.path());
  // The first call for a collection scans it and keeps the result, even an empty one, so later
  // calls skip the scan. Because of that scan, do not call this inside runInBatch.
  if (tracked == unconfirmed_.end()) {
    DocumentKeySet keys;
    for (const Document& d : persistence_.remoteDocuments().collection(query.path())) {
      if (d.hasCommittedMutations())
        keys.insert(d.key());
    }
    tracked = unconfirmed_.emplace(query.path(), std::move(keys)).first;
  }
  remoteKeys.insert(tracked->second.begin(), tracked->second.end());
  return remoteKeys;
}

void LocalStore::trackUnconfirmed(const Document& doc) {
  auto tracked = unconfirmed_.find(doc.key().collectionPath());
  // A collection not asked about yet needs no entry: its first withUnconfirmedWrites call finds
  // this document by scanning the cache.
  if (tracked == unconfirmed_.end())
    return;
  if (doc.hasCommittedMutations()) {
    tracked->second.insert(doc.key());
  } else {
    tracked->second.erase(doc.key());
  }
}

Document LocalStore::localDocument(const DocumentKey& key) {
  Document doc = persistence_.remoteDocuments().get(key).value_or(Document::invalid(key));
  for (const MutationBatch& b : batches_)
    b.applyToLocalView(doc);
  return doc;
}

std::vector<Document> LocalStore::queryCandidates(const core::Query& query,
                                                  const DocumentKeySet* remoteKeys) {
  if (query.isDocumentQuery()) {
    return {localDocument(DocumentKey(query.path()))};
  }
  const ResourcePath& collection = query.path();
  if (!remoteKeys && batches_.empty())
    return persistence_.remoteDocuments().collection(collection);
  if (remoteKeys && batches_.empty()) {
    std::vector<Document> out;  // in key order, as the set is
    out.reserve(remoteKeys->size());
    for (const DocumentKey& key : *remoteKeys) {
      if (auto d = persistence_.remoteDocuments().get(key))
        out.push_back(std::move(*d));
    }
    return out;
  }
  std::map<DocumentKey, Document> docs;
  if (remoteKeys) {
    for (const DocumentKey& key : *remoteKeys) {
      if (auto d = persistence_.remoteDocuments().get(key))
        docs.emplace(key, std::move(*d));
    }
  } else {
    for (Document& d : persistence_.remoteDocuments().collection(collection)) {
      DocumentKey key = d.key();
      docs.emplace(std::move(key), std::move(d));
    }
  }
  if (!batches_.empty()) {
    for (const MutationBatch& b : batches_) {
      for (const Mutation& m : b.mutations) {
        if (!collection.isImmediateParentOf(m.key().path()))
          continue;
        auto it = docs.find(m.key());
        // A written document may be missing from what was gathered so far: with remote keys {a}
        // and a pending write to b, b joins here, starting from its cached state or, without one,
        // as invalid.
        if (it == docs.end()) {
          Document base = persistence_.remoteDocuments().get(m.key()).value_or(Document::invalid(m.key()));
          it = docs.emplace(m.key(), std::move(base)).first;
        }
        m.applyToLocalView(it->second, b.localWriteTime);
      }
    }
  }
  std::vector<Document> out;
  out.reserve(docs.size());
  for (auto& [key, doc] : docs)
    out.push_back(std::move(doc));
  return out;
}

TargetData LocalStore::allocateTarget(const core::Query& query) {
  if (auto existing = persistence_.targetCache().targetForQuery(query))
    return *existing;
  TargetData target;
  target.targetId = nextTargetId_;
  nextTargetId_ += 2;
  target.query = query;
  // Saved at once, so the next request for this query finds the target instead of using up another
  // id.
  persistence_.targetCache().saveTarget(target);
  return target;
}

bool LocalStore::applyRemoteDocument(const Document& incoming) {
  const auto existing = persistence_.remoteDocuments().get(incoming.key());
  if (existing) {
    // With version 10 cached, 11 is taken and 9 refused. Another 10 is taken only while the cached
    // copy still holds an acknowledged write, which it then confirms. A delete without a version
    // cannot be compared, so it is taken whatever is cached.
    const bool newer = incoming.version() > existing->version();
    const bool sameButConfirms =
        incoming.version() == existing->version() && existing->hasCommittedMutations();
    const bool deleteOfUnversioned = !incoming.exists() && incoming.version() == SnapshotVersion{};
    if (!newer && !sameButConfirms && !deleteOfUnversioned)
      return false;
  }
  persistence_.remoteDocuments().add(incoming);
  trackUnconfirmed(incoming);
  return true;
}

DocumentKeySet LocalStore::applyRemoteEvent(const RemoteEvent& event,
                                            const std::vector<TargetData>& targets) {
  DocumentKeySet changed;
  applyPart([&] {
    applyDocumentsInBatch(event.snapshotVersion, event.documentUpdates.begin(), event.documentUpdates.end(),
                          changed);
    applyTargetsInBatch(event, targets, changed);
  });
  return changed;
}

void LocalStore::applyRemoteDocuments(const SnapshotVersion& version, DocumentUpdates::const_iterator first,
                                      DocumentUpdates::const_iterator last, DocumentKeySet& changed) {
  applyPart([&] { applyDocumentsInBatch(version, first, last, changed); });
}

void LocalStore::applyTargetChanges(const RemoteEvent& event, const std::vector<TargetData>& targets,
                                    DocumentKeySet& changed) {
  applyPart([&] { applyTargetsInBatch(event, targets, changed); });
}

// After a failure, the next withUnconfirmedWrites call scans its collection again, and the
// exception still reaches the caller.
void LocalStore::applyPart(const std::function<void()>& part) {
  try {
    persistence_.runInBatch(part);
  } catch (...) {
    unconfirmed_.clear();  // it may hold what never reached the cache
    throw;
  }
}

void LocalStore::applyDocumentsInBatch(const SnapshotVersion& version, DocumentUpdates::const_iterator first,
                                       DocumentUpdates::const_iterator last, DocumentKeySet& changed) {
  for (auto it = first; it != last; ++it) {
    const auto& [key, doc] = *it;
    // A delete that came without a version takes the event's: in an event at version 20 it
    // replaces a document cached at 15 but not one at 25.
    if (!doc.exists() && doc.version() == SnapshotVersion{}) {
      Document d = doc;
      d.convertToMissing(version);
      if (applyRemoteDocument(d))
        changed.emplace_hint(changed.end(), key);
    } else if (applyRemoteDocument(doc)) {
      changed.emplace_hint(changed.end(), key);
    }
  }
}

void LocalStore::applyTargetsInBatch(const RemoteEvent& event, const std::vector<TargetData>& targets,
                                     DocumentKeySet& changed) {
  for (const auto& [id, change] : event.targetChanges) {
    auto& cache = persistence_.targetCache();
    // Removal comes first, so a key listed as both removed and added ends up in the target.
    cache.removeTargetKeys(id, change.removedDocuments);
    cache.addTargetKeys(id, change.addedDocuments);
    changed.insert(change.addedDocuments.begin(), change.addedDocuments.end());
    changed.insert(change.removedDocuments.begin(), change.removedDocuments.end());
  }
  for (const TargetData& target : targets)
    updateTarget(target);
}

DocumentKeySet LocalStore::applyServerDocuments(const std::vector<Document>& documents) {
  DocumentKeySet changed;
  for (const Document& d : documents) {
    if (applyRemoteDocument(d))
      changed.insert(d.key());
  }
  return changed;
}

}  // namespace fb::firestore
