/*
 * Filters a query's snapshots down to what one listener should hear. onViewSnapshot raises a
 * snapshot, parks it as pending or drops it, and onOnlineStateChanged may release the parked one
 * later. raisedInitial_ divides the two phases and never goes back to false.
 */
#include "platform/firebase/firestore/core/query_listener.h"

namespace fb::firestore {

bool QueryListener::shouldRaiseInitial(const ViewSnapshot& s, OnlineState online) const {
  if (!s.fromCache)
    return true;
  // Tested before the offline rule: with waitForSync even a cached result of three documents stays
  // parked while offline.
  if (options_.waitForSync)
    return false;
  return !s.documents.empty() || s.hasCachedResults || online == OnlineState::Offline;
}

void QueryListener::raiseInitial(ViewSnapshot s) {
  // The first snapshot a listener sees lists every document as added, whatever the view went through before.
  s.oldDocuments.clear();
  s.changes.clear();
  for (const Document& d : s.documents)
    s.changes.push_back({DocumentViewChange::Type::Added, d});
  s.syncStateChanged = false;
  raisedInitial_ = true;
  pendingInitial_.reset();
  lastFromCache_ = s.fromCache;
  lastHasPendingWrites_ = s.hasPendingWrites;
  sink_.onViewSnapshot(std::move(s));
}

bool QueryListener::onViewSnapshot(ViewSnapshot s, OnlineState online) {
  if (!options_.includeMetadataChanges) {
    std::erase_if(s.changes,
                  [](const DocumentViewChange& c) { return c.type == DocumentViewChange::Type::Metadata; });
  }
  if (!raisedInitial_) {
    if (shouldRaiseInitial(s, online)) {
      raiseInitial(std::move(s));
      return true;
    }
    pendingInitial_ = std::move(s);
    return false;
  }
  // A listener without metadata changes had those erased above, so a snapshot that held nothing
  // else is empty here and gets dropped.
  bool raise = !s.changes.empty();
  if (!raise) {
    const bool pendingChanged = lastHasPendingWrites_ != s.hasPendingWrites;
    const bool cacheChanged = lastFromCache_ != s.fromCache;
    raise = (s.syncStateChanged || pendingChanged || cacheChanged) && options_.includeMetadataChanges;
  }
  if (!raise)
    return false;
  lastFromCache_ = s.fromCache;
  lastHasPendingWrites_ = s.hasPendingWrites;
  sink_.onViewSnapshot(std::move(s));
  return true;
}

void QueryListener::onOnlineStateChanged(OnlineState online) {
  // Passed on as a copy, because raiseInitial resets pendingInitial_ while it still works on its
  // argument.
  if (!raisedInitial_ && pendingInitial_ && shouldRaiseInitial(*pendingInitial_, online))
    raiseInitial(*pendingInitial_);
}

}  // namespace fb::firestore
