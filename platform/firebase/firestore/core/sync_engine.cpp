/*
 * Keeps each listened query's view in step with the local store and passes the changes to its
 * listeners. Local writes, write outcomes and remote events end in a set of changed keys;
 * affectedQueries picks the queries they touch, prepare reads documents from the store, finish
 * updates the view and raise hands the snapshot out. queries_, queryByTarget_ and listeners_ refer
 * to each other by id and must be changed together. Sinks run inside these calls and may call back
 * in, so the loops that raise walk copied ids and look each entry up again.
 */
#include "platform/firebase/firestore/core/sync_engine.h"

namespace fb::firestore {

SyncEngine::SyncEngine(LocalStore& localStore, Datastore& datastore, const Serializer& serializer,
                       Scheduler& scheduler)
    : scheduler_(scheduler),
      localStore_(localStore),
      remoteStore_(std::make_unique<RemoteStore>(datastore, serializer, scheduler, *this)) {
  // Writes left from an earlier run go out first.
  remoteStore_->fillWritePipeline();
}

SyncEngine::~SyncEngine() {
  for (auto& [id, entry] : queries_)
    localStore_.updateTarget(entry.target);
  // Reset by hand because remoteStore_ is declared before queries_ and listeners_: left to member
  // order it would be destroyed after them, though it was given a reference to this engine.
  remoteStore_.reset();
}

// A current target knows its full server result, so only its keys and unconfirmed writes are
// candidates; otherwise null sets no key limit. The choice is recorded in computedFromTarget for
// prepare to compare.
std::vector<Document> SyncEngine::candidatesFor(QueryEntry& entry) {
  entry.computedFromTarget = entry.target.current;
  if (entry.target.current) {
    const DocumentKeySet keys =
        localStore_.withUnconfirmedWrites(entry.query, localStore_.remoteKeys(entry.target.targetId));
    return localStore_.queryCandidates(entry.query, &keys);
  }
  return localStore_.queryCandidates(entry.query, nullptr);
}

// Not the same as target.current, which may be stored from an earlier run: synced means the server
// marked the target current since the client was last offline.
bool SyncEngine::viewSynced(const QueryEntry& entry) const {
  return entry.syncedThisSession && remoteStore_->onlineState() != OnlineState::Offline;
}

int SyncEngine::listen(const core::Query& query, ListenOptions options, ViewSnapshotSink& sink) {
  thread_.check("listen");
  query.validateForRun();
  const QString queryId = query.canonicalId();
  const int listenerId = nextListenerId_++;
  auto [it, isNew] = queries_.try_emplace(queryId);
  QueryEntry& entry = it->second;
  listeners_.emplace(listenerId, ListenerEntry{queryId, std::make_unique<QueryListener>(options, sink)});
  entry.listenerIds.push_back(listenerId);
  QueryListener& listener = *listeners_.at(listenerId).listener;
  if (isNew) {
    entry.query = query;
    entry.target = localStore_.allocateTarget(query);
    entry.view = std::make_unique<View>(query, !entry.target.resumeToken.isEmpty() && entry.target.current);
    // Registered before the remote listen starts, because applyTargetChanges skips targets it
    // cannot find here.
    queryByTarget_[entry.target.targetId] = queryId;
    if (viewsOnHold()) {
      heldQueries_.insert(queryId);  // its first snapshot comes with the event's views
    } else if (auto snapshot = entry.view->update(candidatesFor(entry), false)) {
      listener.onViewSnapshot(std::move(*snapshot), remoteStore_->onlineState());
    }
    remoteStore_->listen(entry.target);
  } else if (auto snapshot = entry.view->current()) {
    listener.onViewSnapshot(std::move(*snapshot), remoteStore_->onlineState());
  }
  return listenerId;
}

void SyncEngine::unlisten(int listenerId) {
  thread_.check("unlisten");
  auto it = listeners_.find(listenerId);
  if (it == listeners_.end())
    return;
  const QString queryId = it->second.queryId;
  listeners_.erase(it);
  auto q = queries_.find(queryId);
  if (q == queries_.end())
    return;
  std::erase(q->second.listenerIds, listenerId);
  if (!q->second.listenerIds.empty())
    return;
  const TargetId targetId = q->second.target.targetId;
  localStore_.updateTarget(q->second.target);
  queryByTarget_.erase(targetId);
  queries_.erase(q);
  remoteStore_->unlisten(targetId);
}

void SyncEngine::raise(const QString& queryId, ViewSnapshot snapshot) {
  auto q = queries_.find(queryId);
  if (q == queries_.end())
    return;
  const std::vector<int> ids = q->second.listenerIds;  // a listener may stop itself or others while raised
  for (size_t i = 0; i < ids.size(); ++i) {
    auto l = listeners_.find(ids[i]);
    if (l == listeners_.end())
      continue;
    // The last listener takes the snapshot itself: a large result is not copied for nothing.
    l->second.listener->onViewSnapshot(i + 1 == ids.size() ? std::move(snapshot) : snapshot,
                                       remoteStore_->onlineState());
  }
}

// The one-key counterpart of candidatesFor. An invalid document takes its key out of the view:
// once the server drops rooms/a from a current target and no write is pending or committed on it,
// it must go, even if the cache still holds it.
Document SyncEngine::candidate(const QueryEntry& entry, const DocumentKey& key) {
  if (entry.target.current && !localStore_.hasPendingWrites(key) &&
      !localStore_.persistence().targetCache().containsKey(entry.target.targetId, key)) {
    // Outside the target's keys only a write the listen has not confirmed yet counts (as candidatesFor).
    const auto remote = localStore_.persistence().remoteDocuments().get(key);
    if (!remote || !remote->hasCommittedMutations())
      return Document::invalid(key);
  }
  return localStore_.localDocument(key);
}

void SyncEngine::recompute(QueryEntry& entry, const DocumentKeySet* changedKeys) {
  finish(prepare(entry, changedKeys));
}

// Reads the store but leaves the view's contents alone, which lets a large event read all its
// views at one moment and change them a turn later.
SyncEngine::PreparedView SyncEngine::prepare(QueryEntry& entry, const DocumentKeySet* changedKeys) {
  PreparedView out;
  out.queryId = entry.query.canonicalId();
  // A few changes in a large result are applied one by one, unless the candidates changed kind.
  out.incremental = changedKeys && !entry.query.isDocumentQuery() && entry.view->canUpdateChanged() &&
                    entry.computedFromTarget == entry.target.current &&
                    changedKeys->size() * 8 < entry.view->documents().size();
  // With 10 changed keys the view must hold more than 80 documents; at exactly 80 all candidates
  // are read again. A switch between whole cache and target keys also forces a full read, since it
  // can drop documents that are not among the changed keys.
  if (out.incremental) {
    for (const DocumentKey& key : *changedKeys) {
      if (entry.query.path().isImmediateParentOf(key.path()))
        out.documents.push_back(candidate(entry, key));
    }
  } else {
    out.documents = candidatesFor(entry);
  }
  return out;
}

void SyncEngine::finish(PreparedView prepared) {
  // Looked up again by id: between the Views and Raise turns the query may have been stopped.
  auto it = queries_.find(prepared.queryId);
  if (it == queries_.end())
    return;
  QueryEntry& entry = it->second;
  std::optional<ViewSnapshot> snapshot =
      prepared.incremental ? entry.view->updateChanged(std::move(prepared.documents), viewSynced(entry))
                           : entry.view->update(std::move(prepared.documents), viewSynced(entry));
  if (snapshot)
    raise(prepared.queryId, std::move(*snapshot));
}

void SyncEngine::recomputeAffected(const DocumentKeySet& keys, const std::set<TargetId>& targets) {
  if (viewsOnHold()) {
    heldKeys_.insert(keys.begin(), keys.end());
    heldTargets_.insert(targets.begin(), targets.end());
    return;
  }
  for (const QString& id : affectedQueries(keys, targets)) {
    auto it = queries_.find(id);
    if (it != queries_.end())
      recompute(it->second, &keys);
  }
}

std::vector<QString> SyncEngine::affectedQueries(const DocumentKeySet& keys,
                                                 const std::set<TargetId>& targets) {
  std::vector<QString> affected;
  for (auto& [queryId, entry] : queries_) {
    bool hit = targets.count(entry.target.targetId) > 0;
    for (auto k = keys.begin(); !hit && k != keys.end(); ++k) {
      // A document query needs an equal path. A query on rooms is hit by rooms/a but not by the
      // deeper rooms/a/messages/b. Filters are not consulted, so a hit may still leave the view
      // unchanged.
      hit = entry.query.isDocumentQuery() ? k->path() == entry.query.path()
                                          : entry.query.path().isImmediateParentOf(k->path());
    }
    if (hit)
      affected.push_back(queryId);
  }
  return affected;
}

void SyncEngine::write(std::vector<Mutation> mutations, WriteCallback done) {
  thread_.check("write");
  // Stored first, as the batch id keys the callback, which in turn is registered before the
  // pipeline is filled so that the outcome finds it.
  const MutationBatch batch = localStore_.writeLocally(std::move(mutations), Timestamp::now());
  if (done)
    writeCallbacks_.emplace(batch.batchId, std::move(done));
  DocumentKeySet keys;
  for (const Mutation& m : batch.mutations)
    keys.insert(m.key());
  recomputeAffected(keys);
  remoteStore_->fillWritePipeline();
}

ViewSnapshot SyncEngine::queryFromCache(const core::Query& query) {
  thread_.check("queryFromCache");
  query.validateForRun();
  std::vector<Document> candidates;
  const auto target = localStore_.persistence().targetCache().targetForQuery(query);
  if (target && target->current) {
    const DocumentKeySet keys =
        localStore_.withUnconfirmedWrites(query, localStore_.remoteKeys(target->targetId));
    candidates = localStore_.queryCandidates(query, &keys);
  } else {
    candidates = localStore_.queryCandidates(query, nullptr);
  }
  View view(query, false);
  return *view.update(std::move(candidates), false);
}

ViewSnapshot SyncEngine::queryFromServerDocuments(const core::Query& query,
                                                  const std::vector<Document>& serverDocuments) {
  thread_.check("queryFromServerDocuments");
  DocumentKeySet keys;
  for (const Document& d : serverDocuments)
    keys.insert(d.key());
  std::vector<Document> candidates = localStore_.queryCandidates(query, &keys);
  // An invalid candidate means the store had nothing usable for a document query, so the server's
  // own answer takes its place.
  if (query.isDocumentQuery() && !candidates.empty() && !candidates.front().isValid() &&
      !serverDocuments.empty()) {
    candidates = {serverDocuments.front()};
  }
  View view(query, false);
  return *view.update(std::move(candidates), true);
}

void SyncEngine::applyRemoteEvent(RemoteEvent event) {
  thread_.check("applyRemoteEvent");
  PendingEvent& pending = pendingEvents_.emplace_back();
  pending.event = std::move(event);
  // Taken after the move, so the iterator points into the queued event. A deque that grows at the
  // back or shrinks at the front keeps its other elements in place, so the iterator stays valid
  // across turns.
  pending.next = pending.event.documentUpdates.begin();
  if (pendingEvents_.size() != 1 || applyTurn_.isActive())
    return;  // applied after the ones before it
  if (pending.event.documentUpdates.size() > kDocumentsPerTurn) {
    postApplyTurn();  // the turn that brought it has done its share
  } else {
    applyPendingEvents();
  }
}

void SyncEngine::postApplyTurn() {
  // A millisecond on: input and painting that queued up meanwhile go first.
  applyTurn_ = scheduler_.schedule(TimerId::RemoteEventApply, std::chrono::milliseconds(1),
                                   [this] { applyPendingEvents(); });
}

bool SyncEngine::viewsOnHold() const {
  if (pendingEvents_.empty())
    return false;
  const PendingEvent& front = pendingEvents_.front();
  // A queued event that has not started does not hold views back; the hold begins with its first
  // Documents step and ends when the Raise step pops it.
  return front.step != PendingEvent::Step::Documents || front.next != front.event.documentUpdates.begin();
}

void SyncEngine::applyPendingEvents() {
  // A sink called in the Raise step may destroy the engine; live then turns false, and no member
  // may be read after that.
  const base::Liveness live = lifetime_.liveness();
  // An event of 2500 documents takes six turns: 1000, 1000 and 500 documents, then one each for
  // targets, views and raising. An event of 1000 or fewer goes through all steps in this loop
  // without a break.
  while (!pendingEvents_.empty()) {
    PendingEvent& pending = pendingEvents_.front();
    const auto end = pending.event.documentUpdates.end();
    // Kept in a local because the Raise step pops the event, and the check after the switch still
    // needs it.
    const bool large = pending.event.documentUpdates.size() > kDocumentsPerTurn;
    switch (pending.step) {
      case PendingEvent::Step::Documents: {
        auto last = pending.next;
        for (size_t n = 0; last != end && (!large || n < kDocumentsPerTurn); ++n)
          ++last;
        localStore_.applyRemoteDocuments(pending.event.snapshotVersion, pending.next, last, pending.changed);
        pending.next = last;
        if (last == end)
          pending.step = PendingEvent::Step::Targets;
        break;
      }
      case PendingEvent::Step::Targets:
        applyTargetChanges(pending);
        pending.step = PendingEvent::Step::Views;
        break;
      case PendingEvent::Step::Views: {
        // Every view now reads the whole event, and what was held joins it; the views change a turn later,
        // from what they read here.
        DocumentKeySet keys = std::exchange(heldKeys_, {});
        // The exchange leaves the held sets empty, so they collect afresh what asks for a view
        // between this step and the Raise step.
        std::set<TargetId> targets = std::exchange(heldTargets_, {});
        keys.merge(pending.changed);
        targets.merge(pending.targets);
        for (const QString& id : std::exchange(heldQueries_, {})) {
          if (auto it = queries_.find(id); it != queries_.end())
            pending.prepared.push_back(prepare(it->second, nullptr));
        }
        for (const QString& id : affectedQueries(keys, targets)) {
          if (auto it = queries_.find(id); it != queries_.end())
            pending.prepared.push_back(prepare(it->second, &keys));
        }
        pending.step = PendingEvent::Step::Raise;
        break;
      }
      case PendingEvent::Step::Raise: {
        std::vector<PreparedView> prepared = std::move(pending.prepared);
        // Popped before anything is raised, which ends the hold: recomputeAffected below would
        // otherwise only note its keys again. The reference pending is dead from here on, which is
        // why prepared was moved out first.
        pendingEvents_.pop_front();
        for (PreparedView& view : prepared) {
          finish(std::move(view));
          if (!live)
            return;
        }
        // What asked for views since they were read.
        const DocumentKeySet keys = std::exchange(heldKeys_, {});
        const std::set<TargetId> targets = std::exchange(heldTargets_, {});
        for (const QString& id : std::exchange(heldQueries_, {})) {
          if (auto it = queries_.find(id); it != queries_.end())
            recompute(it->second);
          if (!live)
            return;
        }
        recomputeAffected(keys, targets);
        if (!live)
          return;
        break;
      }
    }
    if (large && !pendingEvents_.empty()) {
      postApplyTurn();  // the rest on a later turn, after the UI had its turn
      return;
    }
  }
}

void SyncEngine::applyTargetChanges(PendingEvent& pending) {
  const RemoteEvent& event = pending.event;
  std::vector<TargetData> updated;
  for (const auto& [id, change] : event.targetChanges) {
    auto qid = queryByTarget_.find(id);
    if (qid == queryByTarget_.end())
      continue;
    QueryEntry& entry = queries_.at(qid->second);
    // Reset is handled before current, so a change that carries both ends up current.
    if (change.reset) {
      entry.syncedThisSession = false;
      entry.target.current = false;
    }
    if (change.current) {
      entry.syncedThisSession = true;
      entry.target.current = true;
    }
    // An empty token brings nothing new; the old token and its version stay together as a pair.
    if (!change.resumeToken.isEmpty()) {
      entry.target.resumeToken = change.resumeToken;
      entry.target.snapshotVersion = event.snapshotVersion;
    }
    updated.push_back(entry.target);
    pending.targets.insert(id);
  }
  for (TargetId id : event.targetMismatches) {
    auto qid = queryByTarget_.find(id);
    if (qid == queryByTarget_.end())
      continue;
    QueryEntry& entry = queries_.at(qid->second);
    // With the token gone the target has nothing to resume from, and candidatesFor goes back to
    // the whole cache until the server marks the target current again.
    entry.target.resumeToken.clear();
    entry.target.current = false;
    entry.syncedThisSession = false;
    updated.push_back(entry.target);
  }
  localStore_.applyTargetChanges(event, updated, pending.changed);
}

void SyncEngine::rejectListen(TargetId id, const Status& status) {
  auto qid = queryByTarget_.find(id);
  if (qid == queryByTarget_.end())
    return;
  const QString queryId = qid->second;
  queryByTarget_.erase(qid);
  auto q = queries_.find(queryId);
  if (q == queries_.end())
    return;
  const std::vector<int> ids = q->second.listenerIds;
  queries_.erase(q);
  // The listeners stay registered so that their registrations can still be removed, but never hear again.
  for (int listenerId : ids) {
    auto l = listeners_.find(listenerId);
    if (l == listeners_.end())
      continue;
    // Moved out so that the listener outlives its map entry during onError. The sink finds the
    // query already gone, so a listen from there starts a new entry.
    std::unique_ptr<QueryListener> listener = std::move(l->second.listener);
    listeners_.erase(l);
    listener->onError(status);
  }
}

void SyncEngine::handleSuccessfulWrite(int batchId, const std::vector<MutationResult>& results) {
  finishWrite(batchId, localStore_.acknowledgeBatch(batchId, results), Status::ok());
}

void SyncEngine::handleRejectedWrite(int batchId, const Status& status) {
  finishWrite(batchId, localStore_.rejectBatch(batchId), status);
}

// Views come before the callback, so done normally finds the outcome in them. While views are on
// hold the keys are only noted, and done still runs at once.
void SyncEngine::finishWrite(int batchId, const DocumentKeySet& changed, const Status& status) {
  recomputeAffected(changed);
  auto it = writeCallbacks_.find(batchId);
  if (it == writeCallbacks_.end())
    return;
  WriteCallback done = std::move(it->second);
  writeCallbacks_.erase(it);
  done(status);
}

void SyncEngine::handleOnlineStateChange(OnlineState state) {
  std::vector<QString> ids;
  for (auto& [id, entry] : queries_)
    ids.push_back(id);
  for (const QString& id : ids) {
    auto it = queries_.find(id);
    if (it == queries_.end())
      continue;
    // Going offline ends the session's sync, so after reconnecting a view stays unsynced until its
    // target is marked current again.
    if (state == OnlineState::Offline)
      it->second.syncedThisSession = false;
    if (auto snapshot = it->second.view->updateSynced(viewSynced(it->second)))
      raise(id, std::move(*snapshot));
  }
  // The second pass reaches listeners whose first snapshot is still parked: a view whose sync
  // state did not change may have raised nothing above.
  const std::vector<int> listenerIds = [&] {
    std::vector<int> out;
    for (auto& [id, l] : listeners_)
      out.push_back(id);
    return out;
  }();
  for (int id : listenerIds) {
    auto l = listeners_.find(id);
    if (l != listeners_.end())
      l->second.listener->onOnlineStateChanged(state);
  }
  if (onlineStateObserver_)
    onlineStateObserver_(state);
}

std::vector<SyncEngine::WriteCallback> SyncEngine::takeWriteCallbacks() {
  std::vector<WriteCallback> out;
  for (auto& [id, cb] : writeCallbacks_)
    out.push_back(std::move(cb));
  writeCallbacks_.clear();
  return out;
}

// Replays the queued events oldest first over the stored keys: with {a, b} stored, a first event
// that removes b and adds c and a second that removes a, the result is {c}.
DocumentKeySet SyncEngine::remoteKeysForTarget(TargetId id) {
  DocumentKeySet keys = localStore_.remoteKeys(id);
  for (const PendingEvent& pending : pendingEvents_) {
    if (pending.step == PendingEvent::Step::Views)
      continue;  // stored already
    auto change = pending.event.targetChanges.find(id);
    if (change == pending.event.targetChanges.end())
      continue;
    for (const DocumentKey& k : change->second.removedDocuments)
      keys.erase(k);
    keys.insert(change->second.addedDocuments.begin(), change->second.addedDocuments.end());
  }
  return keys;
}

bool SyncEngine::targetContainsDocument(TargetId id, const DocumentKey& key) {
  // Newest first: the latest event that mentions the key decides, and the store answers only when
  // none does.
  for (auto pending = pendingEvents_.rbegin(); pending != pendingEvents_.rend(); ++pending) {
    if (pending->step == PendingEvent::Step::Views)
      continue;
    auto change = pending->event.targetChanges.find(id);
    if (change == pending->event.targetChanges.end())
      continue;
    if (change->second.addedDocuments.count(key))
      return true;
    if (change->second.removedDocuments.count(key))
      return false;
  }
  return localStore_.persistence().targetCache().containsKey(id, key);
}

}  // namespace fb::firestore
