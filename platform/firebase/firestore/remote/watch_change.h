#pragma once

#include "platform/firebase/firestore/model/document.h"
#include "platform/firebase/firestore/util/status.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace fb::firestore {

using TargetId = int;
using DocumentKeySet = std::set<DocumentKey>;

// One message of the Listen stream, decoded.
struct DocumentWatchChange {
  std::vector<TargetId> updatedTargetIds;
  std::vector<TargetId> removedTargetIds;
  DocumentKey key;
  std::optional<Document> document;  // found (change) or missing (delete); none for a remove
};

struct WatchTargetChange {
  enum class State { NoChange, Added, Removed, Current, Reset };
  State state = State::NoChange;
  std::vector<TargetId> targetIds;
  QByteArray resumeToken;
  SnapshotVersion readTime;
  Status cause;
};

struct ExistenceFilterChange {
  TargetId targetId = 0;
  int count = 0;
};

using WatchChange = std::variant<DocumentWatchChange, WatchTargetChange, ExistenceFilterChange>;

// What changed for one target between two consistent snapshots of the server.
struct TargetChange {
  QByteArray resumeToken;
  bool current = false;
  bool reset = false;  // the server restarted the target's result: it is not current until a new CURRENT
  DocumentKeySet addedDocuments;
  DocumentKeySet modifiedDocuments;
  DocumentKeySet removedDocuments;
};

// A consistent snapshot of the server's view of every active target at one read time.
struct RemoteEvent {
  SnapshotVersion snapshotVersion;
  std::map<TargetId, TargetChange> targetChanges;
  std::set<TargetId>
      targetMismatches;  // an existence filter disagreed: the target must be re-listened from scratch
  std::map<DocumentKey, Document> documentUpdates;
};

// Tells the aggregator what the client already knows about a target.
class TargetMetadataProvider {
 public:
  virtual ~TargetMetadataProvider() = default;
  virtual DocumentKeySet remoteKeysForTarget(TargetId id) const = 0;
  // One key's membership, without copying the target's keys: asked for every changed document.
  virtual bool targetContainsDocument(TargetId id, const DocumentKey& key) const = 0;
  virtual bool isTargetActive(TargetId id) const = 0;
};

// Collects Listen stream messages until the server marks a consistent snapshot (a NO_CHANGE for all targets
// with a read time), then hands out one RemoteEvent. The work per message is in the size of the message, not
// of the target: a resynchronisation of N documents costs O(N log N), never O(N^2). Messages for targets that
// are not active (removed, or not yet acknowledged after a re-add) are dropped.
class WatchChangeAggregator {
 public:
  explicit WatchChangeAggregator(const TargetMetadataProvider& metadata) : metadata_(metadata) {}

  void handleDocumentChange(const DocumentWatchChange& change);
  void handleTargetChange(const WatchTargetChange& change);
  void handleExistenceFilter(const ExistenceFilterChange& change);
  RemoteEvent createRemoteEvent(const SnapshotVersion& version);
  // Forgets what was collected for a target (it was removed or reset).
  void removeTarget(TargetId id) { pending_.erase(id); }
  // A target re-added waits for the server's ADD before its messages count.
  void recordPendingTargetRequest(TargetId id) { ++pendingAdds_[id]; }

 private:
  struct TargetState {
    QByteArray resumeToken;
    bool current = false;
    bool reset = false;
    bool hasChanges = false;
    std::map<DocumentKey, int> changes;  // 0 added, 1 modified, 2 removed
  };
  bool isActive(TargetId id) const;
  TargetState& state(TargetId id) { return pending_[id]; }
  DocumentKeySet currentKeys(TargetId id) const;
  void addDocument(TargetId id, const Document& doc);
  void removeDocument(TargetId id, const DocumentKey& key, const std::optional<Document>& doc);
  void resetTarget(TargetId id);

  const TargetMetadataProvider& metadata_;
  std::map<TargetId, TargetState> pending_;
  std::map<TargetId, int> pendingAdds_;
  std::map<DocumentKey, Document> documentUpdates_;
  std::set<TargetId> mismatches_;
};

}  // namespace fb::firestore
