#pragma once

#include "platform/firebase/firestore/local/persistence.h"

#include <functional>
#include <map>
#include <vector>

namespace fb::firestore {

// The client's view of its data. Its invariant: a local document is the cached server document with every
// pending local write replayed on it in order. A rejected write is reverted by dropping it and replaying the
// rest; an acknowledged write moves into the cached document.
class LocalStore {
 public:
  explicit LocalStore(Persistence& persistence);

  Persistence& persistence() { return persistence_; }

  // --- writes
  MutationBatch writeLocally(std::vector<Mutation> mutations, const Timestamp& localWriteTime);
  const std::vector<MutationBatch>& pendingBatches() const { return batches_; }
  const MutationBatch* nextBatchAfter(int batchId) const;
  // Both return the keys whose local view changed.
  DocumentKeySet acknowledgeBatch(int batchId, const std::vector<MutationResult>& results);
  DocumentKeySet rejectBatch(int batchId);
  bool hasPendingWrites(const DocumentKey& key) const;

  // --- reads
  // Invalid when nothing is known of the document.
  Document localDocument(const DocumentKey& key);
  // Candidate documents for a query in their local state (still to be filtered by the query). With remote
  // keys (the server's complete result for the query), only those and the locally written documents;
  // otherwise every cached document of the collection.
  std::vector<Document> queryCandidates(const core::Query& query, const DocumentKeySet* remoteKeys);
  // A listened target's keys with the query's documents whose write the server acknowledged but whose state
  // the listen has not brought yet: the write left the queue, but the document is still ours to show (and
  // still pending) until the server's own copy arrives.
  DocumentKeySet withUnconfirmedWrites(const core::Query& query, DocumentKeySet remoteKeys);

  // --- targets
  // The target of a query: the stored one (keeping its id, resume token and keys) or a new one.
  TargetData allocateTarget(const core::Query& query);
  void updateTarget(const TargetData& target) { persistence_.targetCache().saveTarget(target); }
  DocumentKeySet remoteKeys(TargetId id) { return persistence_.targetCache().targetKeys(id); }

  // --- remote changes; return the keys whose local view may have changed
  // The event's documents and target keys with the listened targets' new state (resume tokens), stored as
  // one: a crash keeps all of it or none.
  DocumentKeySet applyRemoteEvent(const RemoteEvent& event, const std::vector<TargetData>& targets);
  // A large event in parts, each stored as one: some of its documents (first to last of its updates), then
  // its target keys with the targets' new state. A crash between parts keeps newer documents under the old
  // resume tokens, so the server sends the event again.
  using DocumentUpdates = std::map<DocumentKey, Document>;
  void applyRemoteDocuments(const SnapshotVersion& version, DocumentUpdates::const_iterator first,
                            DocumentUpdates::const_iterator last, DocumentKeySet& changed);
  void applyTargetChanges(const RemoteEvent& event, const std::vector<TargetData>& targets,
                          DocumentKeySet& changed);
  // Documents read from the server outside a listen (get, transactions).
  DocumentKeySet applyServerDocuments(const std::vector<Document>& documents);

 private:
  bool applyRemoteDocument(const Document& doc);

  void applyDocumentsInBatch(const SnapshotVersion& version, DocumentUpdates::const_iterator first,
                             DocumentUpdates::const_iterator last, DocumentKeySet& changed);
  void applyTargetsInBatch(const RemoteEvent& event, const std::vector<TargetData>& targets,
                           DocumentKeySet& changed);
  // Runs one stored part; a failed one forgets what unconfirmed_ may hold of it.
  void applyPart(const std::function<void()>& part);
  // Notes a stored document's state in unconfirmed_ (when its collection is tracked there).
  void trackUnconfirmed(const Document& doc);

  Persistence& persistence_;
  std::vector<MutationBatch> batches_;
  // Per collection once asked about: the keys of documents whose write was acknowledged but not yet seen on
  // the listen stream, so a listened query need not scan its collection for them on every change.
  std::map<ResourcePath, DocumentKeySet> unconfirmed_;
  int nextBatchId_ = 1;
  TargetId nextTargetId_ = 2;
};

}  // namespace fb::firestore
