#pragma once

#include "platform/firebase/firestore/core/view.h"
#include "platform/firebase/firestore/util/status.h"

#include <functional>

namespace fb::firestore {

enum class OnlineState { Unknown, Online, Offline };

struct ListenOptions {
  bool includeMetadataChanges = false;
  // Only the first snapshot that is not from the cache (gets from the server).
  bool waitForSync = false;
};

// Receives what one listener may see, already filtered.
class ViewSnapshotSink {
 public:
  virtual ~ViewSnapshotSink() = default;
  virtual void onViewSnapshot(ViewSnapshot snapshot) = 0;
  virtual void onListenError(const Status& status) = 0;
};

// Decides, for one listener, which view snapshots to raise: the first one once it is from the server, holds
// documents, comes from a complete cached result, or the client is offline; later ones when documents
// changed, or on metadata changes when the listener asked for them.
class QueryListener {
 public:
  QueryListener(ListenOptions options, ViewSnapshotSink& sink) : options_(options), sink_(sink) {}

  // Whether anything was raised.
  bool onViewSnapshot(ViewSnapshot snapshot, OnlineState online);
  void onOnlineStateChanged(OnlineState online);
  void onError(const Status& status) { sink_.onListenError(status); }
  const ListenOptions& options() const { return options_; }

 private:
  bool shouldRaiseInitial(const ViewSnapshot& s, OnlineState online) const;
  void raiseInitial(ViewSnapshot s);

  ListenOptions options_;
  ViewSnapshotSink& sink_;
  bool raisedInitial_ = false;
  // Before the first raise: the latest snapshot, to raise once the client goes offline. After it: only what
  // the next comparison needs, so a listener does not hold a second copy of its documents.
  std::optional<ViewSnapshot> pendingInitial_;
  bool lastFromCache_ = true;
  bool lastHasPendingWrites_ = false;
};

}  // namespace fb::firestore
