#pragma once

#include "platform/firebase/firestore/core/query.h"

#include <vector>

namespace fb::firestore {

struct DocumentViewChange {
  enum class Type { Added, Modified, Removed, Metadata };  // Metadata: only hasPendingWrites changed
  Type type;
  Document document;  // the new state; the old one for Removed
};

// One computed state of a query's result with how it differs from the previous one.
struct ViewSnapshot {
  core::Query query;
  std::vector<Document> documents;          // in query order
  std::vector<Document> oldDocuments;       // the previous state, in query order
  std::vector<DocumentViewChange> changes;  // removals first, then additions and modifications in query order
  bool fromCache = true;
  bool hasPendingWrites = false;
  bool syncStateChanged = false;
  bool hasCachedResults = false;  // the cache held a complete result of this query from an earlier listen
};

// The client's result of one query. Fed the candidate documents whenever something relevant changed, it keeps
// the ordered, limited result and hands out a snapshot when the result or its metadata changed.
class View {
 public:
  explicit View(core::Query query, bool hasCachedResults)
      : query_(std::move(query)), hasCachedResults_(hasCachedResults) {}

  const core::Query& query() const { return query_; }
  const std::vector<Document>& documents() const { return documents_; }
  bool synced() const { return synced_; }

  // A new snapshot when anything changed (or on the first computation), else none.
  std::optional<ViewSnapshot> update(std::vector<Document> candidates, bool synced);
  // Only these documents may have changed (each in its new local state; invalid when gone or not a
  // candidate), every other one stands: the work is in the number of changes, not the size of the result. For
  // a computed view of a query without a limit (a limit may pull in documents that are not among them).
  std::optional<ViewSnapshot> updateChanged(std::vector<Document> changed, bool synced);
  bool canUpdateChanged() const { return computed_ && !query_.limit(); }

  // Only the sync state changed (the stream dropped, the server marked the result current).
  std::optional<ViewSnapshot> updateSynced(bool synced);
  // The last snapshot as a fresh first snapshot, for a listener that joins a running view.
  std::optional<ViewSnapshot> current() const;

 private:
  ViewSnapshot makeSnapshot(std::vector<Document> oldDocs, std::vector<DocumentViewChange> changes,
                            bool syncChanged) const;

  core::Query query_;
  bool hasCachedResults_;
  bool computed_ = false;
  bool synced_ = false;
  std::vector<Document> documents_;
};

}  // namespace fb::firestore
