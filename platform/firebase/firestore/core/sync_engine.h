#pragma once

#include "platform/base/thread_affinity.h"
#include "platform/firebase/firestore/core/query_listener.h"
#include "platform/firebase/firestore/core/view.h"
#include "platform/firebase/firestore/local/local_store.h"
#include "platform/firebase/firestore/remote/remote_store.h"

#include <functional>
#include <map>
#include <memory>

namespace fb::firestore {

// The heart of the client: one view per listened query over the local store, fed by local writes and the
// remote store's events, fanned out to the listeners of the query. The client's thread only.
class SyncEngine final : public RemoteSyncer {
 public:
  using WriteCallback = std::function<void(const Status&)>;

  SyncEngine(LocalStore& localStore, Datastore& datastore, const Serializer& serializer,
             Scheduler& scheduler);
  ~SyncEngine() override;

  // Starts listening; the sink gets the first snapshot before this returns when the cache can answer. The id
  // stops the listener.
  int listen(const core::Query& query, ListenOptions options, ViewSnapshotSink& sink);
  void unlisten(int listenerId);

  // Applies the writes locally at once and sends them; done runs when the server acknowledged (Ok) or
  // rejected them (the local effect is rolled back first).
  void write(std::vector<Mutation> mutations, WriteCallback done);

  // The query's result from the local store alone.
  ViewSnapshot queryFromCache(const core::Query& query);
  // The query's result from documents the server just returned (already stored), with local writes over them.
  ViewSnapshot queryFromServerDocuments(const core::Query& query,
                                        const std::vector<Document>& serverDocuments);

  // The completions of writes still waiting for the server (the engine is being torn down).
  std::vector<WriteCallback> takeWriteCallbacks();

  RemoteStore& remoteStore() { return *remoteStore_; }
  LocalStore& localStore() { return localStore_; }
  OnlineState onlineState() const { return remoteStore_->onlineState(); }
  // Told of every change of the online state, after the views were updated.
  void setOnlineStateObserver(std::function<void(OnlineState)> observer) {
    onlineStateObserver_ = std::move(observer);
  }

  // RemoteSyncer
  void applyRemoteEvent(const RemoteEvent& event) override;
  void rejectListen(TargetId id, const Status& status) override;
  void handleSuccessfulWrite(int batchId, const std::vector<MutationResult>& results) override;
  void handleRejectedWrite(int batchId, const Status& status) override;
  void handleOnlineStateChange(OnlineState state) override;
  DocumentKeySet remoteKeysForTarget(TargetId id) override;
  bool targetContainsDocument(TargetId id, const DocumentKey& key) override {
    return localStore_.persistence().targetCache().containsKey(id, key);
  }
  const MutationBatch* nextMutationBatch(int afterBatchId) override {
    return localStore_.nextBatchAfter(afterBatchId);
  }

 private:
  struct QueryEntry {
    core::Query query;
    TargetData target;
    std::unique_ptr<View> view;
    bool syncedThisSession = false;
    // Whether the view was last computed from the target's keys (a current target) or the whole cache.
    bool computedFromTarget = false;
    std::vector<int> listenerIds;
  };
  struct ListenerEntry {
    QString queryId;
    std::unique_ptr<QueryListener> listener;
  };

  std::vector<Document> candidatesFor(QueryEntry& entry);
  bool viewSynced(const QueryEntry& entry) const;
  // The view afresh; or, given the keys that changed, only those documents when the view allows it.
  void recompute(QueryEntry& entry, const DocumentKeySet* changedKeys = nullptr);
  void recomputeAffected(const DocumentKeySet& keys, const std::set<TargetId>& targets = {});
  // A changed document as the query's candidates would hold it (invalid when it is not one).
  Document candidate(const QueryEntry& entry, const DocumentKey& key);
  // Applies a write's outcome to the views it touched and answers its caller, if one waits.
  void finishWrite(int batchId, const DocumentKeySet& changed, const Status& status);
  void raise(const QString& queryId, ViewSnapshot snapshot);

  base::ThreadAffinity thread_;
  LocalStore& localStore_;
  std::unique_ptr<RemoteStore> remoteStore_;
  std::map<QString, QueryEntry> queries_;
  std::map<TargetId, QString> queryByTarget_;
  std::map<int, ListenerEntry> listeners_;
  int nextListenerId_ = 1;
  std::map<int, WriteCallback> writeCallbacks_;
  std::function<void(OnlineState)> onlineStateObserver_;
};

}  // namespace fb::firestore
