/*
 * Folds decoded Listen messages into a pending difference per target and cuts that into a
 * RemoteEvent. Messages for a target count only while isActive holds, and the metadata provider
 * says which keys the client held before, so pending kinds are relative to it. Document contents
 * go into one map shared by the targets. createRemoteEvent hands over what was collected and
 * clears it, so the next messages start a new difference.
 */
#include "platform/firebase/firestore/remote/watch_change.h"

namespace fb::firestore {

namespace {
// createRemoteEvent files a kind that is neither added nor modified under removed, so a further
// kind needs its own branch there.
constexpr int kAdded = 0;
constexpr int kModified = 1;
constexpr int kRemoved = 2;
}  // namespace

bool WatchChangeAggregator::isActive(TargetId id) const {
  auto it = pendingAdds_.find(id);
  if (it != pendingAdds_.end() && it->second > 0)
    return false;
  return metadata_.isTargetActive(id);
}

// Lays the pending changes over the known keys: known {a, b} with a removed and c added gives {b,
// c}.
DocumentKeySet WatchChangeAggregator::currentKeys(TargetId id) const {
  DocumentKeySet keys = metadata_.remoteKeysForTarget(id);
  auto it = pending_.find(id);
  if (it == pending_.end())
    return keys;
  for (const auto& [key, kind] : it->second.changes) {
    if (kind == kRemoved) {
      keys.erase(key);
    } else {
      keys.insert(key);
    }
  }
  return keys;
}

void WatchChangeAggregator::addDocument(TargetId id, const Document& doc) {
  if (!isActive(id))
    return;
  TargetState& s = state(id);
  const bool known = metadata_.targetContainsDocument(id, doc.key());
  // After a reset each known key is pending as removed; one that is sent again becomes modified
  // here, and the rest stay removed.
  s.changes[doc.key()] = known ? kModified : kAdded;
  s.hasChanges = true;
  documentUpdates_.insert_or_assign(doc.key(), doc);
}

void WatchChangeAggregator::removeDocument(TargetId id, const DocumentKey& key,
                                           const std::optional<Document>& doc) {
  if (!isActive(id))
    return;
  TargetState& s = state(id);
  const bool known = metadata_.targetContainsDocument(id, key);
  if (known) {
    s.changes[key] = kRemoved;
  } else {
    // The client never held this key, so an add pending since the last snapshot is withdrawn and
    // no removal is reported.
    s.changes.erase(key);
  }
  s.hasChanges = true;
  if (doc)
    documentUpdates_.insert_or_assign(key, *doc);
}

void WatchChangeAggregator::handleDocumentChange(const DocumentWatchChange& change) {
  for (TargetId id : change.updatedTargetIds) {
    if (change.document && change.document->exists()) {
      addDocument(id, *change.document);
    } else {
      removeDocument(id, change.key, change.document);
    }
  }
  for (TargetId id : change.removedTargetIds)
    removeDocument(id, change.key, change.document);
}

void WatchChangeAggregator::resetTarget(TargetId id) {
  // The server resends the target's whole result: everything we knew is removed unless it comes again.
  TargetState& s = state(id);
  s.changes.clear();
  s.current = false;
  s.reset = true;
  s.hasChanges = true;
  for (const DocumentKey& key : metadata_.remoteKeysForTarget(id))
    s.changes[key] = kRemoved;
}

void WatchChangeAggregator::handleTargetChange(const WatchTargetChange& change) {
  using State = WatchTargetChange::State;
  std::vector<TargetId> ids = change.targetIds;
  if (ids.empty() && change.state == State::NoChange)
    return;  // the global snapshot marker is handled by the caller
  for (TargetId id : ids) {
    if (change.state == State::Added) {
      // Each ADD answers one recorded request: with two outstanding, the first leaves a count of 1
      // and the target inactive. This runs before isActive so that the last ADD's own resume token
      // is kept.
      auto it = pendingAdds_.find(id);
      if (it != pendingAdds_.end() && --it->second <= 0)
        pendingAdds_.erase(it);
    }
    if (!isActive(id))
      continue;
    TargetState& s = state(id);
    if (!change.resumeToken.isEmpty())
      s.resumeToken = change.resumeToken;
    switch (change.state) {
      case State::NoChange:
      case State::Added:
        break;
      case State::Current:
        s.current = true;
        s.hasChanges = true;
        break;
      case State::Reset:
        resetTarget(id);
        break;
      case State::Removed:
        // This destroys the state that s refers to, so nothing after the switch may use s.
        pending_.erase(id);
        break;
    }
  }
}

void WatchChangeAggregator::handleExistenceFilter(const ExistenceFilterChange& change) {
  if (!isActive(change.targetId))
    return;
  // The count is compared with the keys including pending changes, since documents received before
  // the filter are not in the metadata yet.
  const auto count = static_cast<qsizetype>(currentKeys(change.targetId).size());
  if (count != change.count) {
    resetTarget(change.targetId);
    mismatches_.insert(change.targetId);
  }
}

RemoteEvent WatchChangeAggregator::createRemoteEvent(const SnapshotVersion& version) {
  RemoteEvent event;
  event.snapshotVersion = version;
  for (auto& [id, s] : pending_) {
    if (!isActive(id))
      continue;
    // A new resume token alone still yields a TargetChange, with empty document sets.
    if (!s.hasChanges && s.resumeToken.isEmpty())
      continue;
    TargetChange tc;
    tc.resumeToken = s.resumeToken;
    tc.current = s.current;
    tc.reset = s.reset;
    for (const auto& [key, kind] : s.changes) {
      DocumentKeySet& keys = kind == kAdded      ? tc.addedDocuments
                             : kind == kModified ? tc.modifiedDocuments
                                                 : tc.removedDocuments;
      keys.emplace_hint(keys.end(), key);  // the changes are in key order
    }
    event.targetChanges.emplace(id, std::move(tc));
    s.hasChanges = false;
    s.changes.clear();
    s.current = false;
    s.reset = false;
    s.resumeToken.clear();
  }
  event.documentUpdates = std::move(documentUpdates_);
  // A moved-from map is valid but not guaranteed to be empty, hence the explicit clear.
  documentUpdates_.clear();
  event.targetMismatches = std::move(mismatches_);
  mismatches_.clear();
  return event;
}

}  // namespace fb::firestore
