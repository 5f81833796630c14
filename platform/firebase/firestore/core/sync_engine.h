#pragma once

#include "platform/base/liveness.h"
#include "platform/base/thread_affinity.h"
#include "platform/firebase/firestore/core/query_listener.h"
#include "platform/firebase/firestore/core/view.h"
#include "platform/firebase/firestore/local/local_store.h"
#include "platform/firebase/firestore/remote/remote_store.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace fb::firestore {

// The heart of the client: one view per listened query over the local store, fed by local writes and the
// remote store's events, fanned out to the listeners of the query. The client's thread only.
//
// A remote event of more than kDocumentsPerTurn documents (the first result of a large query) is applied over
// several turns of the event loop, so that the UI keeps drawing:
//   documents, kDocumentsPerTurn a turn --> target keys and resume tokens --> views read --> views raised
// Events are applied in order, one at a time. While one is part-way applied no view is computed: what would
// recompute one (a local write, an acknowledgement, a new listener) is noted and done with the event's views,
// so a listener never sees a result that holds only part of an event.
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
  void applyRemoteEvent(RemoteEvent event) override;
  void rejectListen(TargetId id, const Status& status) override;
  void handleSuccessfulWrite(int batchId, const std::vector<MutationResult>& results) override;
  void handleRejectedWrite(int batchId, const Status& status) override;
  void handleOnlineStateChange(OnlineState state) override;
  // Both count the target changes of events not yet stored.
  DocumentKeySet remoteKeysForTarget(TargetId id) override;
  bool targetContainsDocument(TargetId id, const DocumentKey& key) override;
  const MutationBatch* nextMutationBatch(int afterBatchId) override {
    return localStore_.nextBatchAfter(afterBatchId);
  }

  static constexpr size_t kDocumentsPerTurn = 1000;

 private:
  // What a view is recomputed from, read from the local store: every candidate, or only the changed ones.
  struct PreparedView {
    QString queryId;
    bool incremental = false;
    std::vector<Document> documents;
  };
  struct PendingEvent {
    enum class Step { Documents, Targets, Views, Raise };
    RemoteEvent event;
    Step step = Step::Documents;
    LocalStore::DocumentUpdates::const_iterator next;  // the next document to store
    DocumentKeySet changed;
    std::set<TargetId> targets;  // the listened targets the event changed
    std::vector<PreparedView> prepared;
  };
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
  std::vector<QString> affectedQueries(const DocumentKeySet& keys, const std::set<TargetId>& targets);
  PreparedView prepare(QueryEntry& entry, const DocumentKeySet* changedKeys);
  void finish(PreparedView prepared);
  // A changed document as the query's candidates would hold it (invalid when it is not one).
  Document candidate(const QueryEntry& entry, const DocumentKey& key);
  // Applies a write's outcome to the views it touched and answers its caller, if one waits.
  void finishWrite(int batchId, const DocumentKeySet& changed, const Status& status);
  void raise(const QString& queryId, ViewSnapshot snapshot);
  // Applies the queued events, a step at a time for a large one; continues on a later turn.
  void applyPendingEvents();
  void postApplyTurn();
  void applyTargetChanges(PendingEvent& pending);
  // An event is part-way stored: views wait.
  bool viewsOnHold() const;

  base::ThreadAffinity thread_;
  Scheduler& scheduler_;
  LocalStore& localStore_;
  std::unique_ptr<RemoteStore> remoteStore_;
  std::map<QString, QueryEntry> queries_;
  std::map<TargetId, QString> queryByTarget_;
  std::map<int, ListenerEntry> listeners_;
  int nextListenerId_ = 1;
  std::map<int, WriteCallback> writeCallbacks_;
  std::deque<PendingEvent> pendingEvents_;
  base::ScheduledTask applyTurn_;  // the next part of the events, on a later turn
  // What asked for views while they were on hold.
  DocumentKeySet heldKeys_;
  std::set<TargetId> heldTargets_;
  std::set<QString> heldQueries_;  // listened meanwhile: their first view is computed with the event's
  std::function<void(OnlineState)> onlineStateObserver_;
  base::Lifetime lifetime_;  // last, so that it ends first
};

}  // namespace fb::firestore
