/*
 * Keeps one listen stream for all targets and at most one commit in flight, and derives the online
 * state from how both fare. Stream messages pass through a time-limited queue into the aggregator,
 * whose snapshots go to the syncer. A closed stream is restarted after a backoff; a commit that
 * fails for the moment leaves its batch at the head of the queue. Calls to the syncer may destroy
 * this object, which is why several steps check a liveness token after them.
 */
#include "platform/firebase/firestore/remote/remote_store.h"

#include <QtGlobal>

namespace fb::firestore {

RemoteStore::RemoteStore(Datastore& datastore, const Serializer& serializer, Scheduler& scheduler,
                         RemoteSyncer& syncer)
    : datastore_(datastore),
      serializer_(serializer),
      scheduler_(scheduler),
      syncer_(syncer),
      listenBackoff_(scheduler, TimerId::ListenBackoff),
      writeBackoff_(scheduler, TimerId::WriteBackoff) {}

RemoteStore::~RemoteStore() = default;

DocumentKeySet RemoteStore::remoteKeysForTarget(TargetId id) const {
  return syncer_.remoteKeysForTarget(id);
}

// --- listen
// -------------------------------------------------------------------------------------------------------

void RemoteStore::listen(const TargetData& target) {
  // Listening again to a known id replaces its stored data but sends nothing. A new target on a
  // stream that is still connecting is not sent here either: onStreamOpen sends whatever
  // `targets_` holds.
  const bool isNew = !targets_.count(target.targetId);
  targets_.insert_or_assign(target.targetId, target);
  if (!networkEnabled_)
    return;
  if (!stream_) {
    startStream();
  } else if (streamOpen_ && isNew) {
    sendWatch(target);
  }
}

void RemoteStore::unlisten(TargetId id) {
  if (!targets_.erase(id))
    return;
  if (stream_ && streamOpen_)
    sendUnwatch(id);
  if (targets_.empty())
    stopStream();
}

void RemoteStore::startStream() {
  aggregator_ = std::make_unique<WatchChangeAggregator>(*this);
  queuedResponses_.clear();
  removedOnStream_.clear();
  streamOpen_ = false;
  stream_ = datastore_.createListenStream(*this);
  stream_->start();
  // Ten seconds without an answer turn Unknown into Offline. A restart while the timer runs leaves
  // it alone, so repeated attempts do not extend the wait.
  if (onlineState_ == OnlineState::Unknown && !onlineTimeout_.isActive()) {
    onlineTimeout_ = scheduler_.schedule(TimerId::OnlineStateTimeout, std::chrono::seconds(10), [this] {
      onlineTimeout_.cancel();
      if (onlineState_ == OnlineState::Unknown)
        setOnlineState(OnlineState::Offline);
    });
  }
}

void RemoteStore::stopStream() {
  // Destroying the stream detaches its callback, so no onStreamClose follows and no backoff is
  // started.
  stream_.reset();
  streamOpen_ = false;
  aggregator_.reset();
  queuedResponses_.clear();
  listenBackoff_.cancel();
  onlineTimeout_.cancel();
  // Without a stream nothing tells whether we are online.
  if (onlineState_ == OnlineState::Online)
    setOnlineState(OnlineState::Unknown);
}

void RemoteStore::sendWatch(const TargetData& target) {
  if (removedOnStream_.count(target.targetId))
    aggregator_->recordPendingTargetRequest(target.targetId);
  v1::ListenRequest request;
  request.set_database(serializer_.database().name().toStdString());
  *request.mutable_add_target() = serializer_.encodeTarget(target.query, target.targetId, target.resumeToken);
  stream_->write(request);
}

void RemoteStore::sendUnwatch(TargetId id) {
  removedOnStream_.insert(id);
  aggregator_->removeTarget(id);
  v1::ListenRequest request;
  request.set_database(serializer_.database().name().toStdString());
  request.set_remove_target(id);
  stream_->write(request);
}

void RemoteStore::onStreamOpen() {
  streamOpen_ = true;
  // Covers targets added while connecting as well as those of an earlier stream, which carry the
  // resume token raiseSnapshot saved.
  for (const auto& [id, target] : targets_)
    sendWatch(target);
}

void RemoteStore::onStreamResponse(const v1::ListenResponse& response) {
  if (!aggregator_)
    return;
  if (!turnOpen_)
    openTurn();
  // A message is handled at once only while nothing waits, as overtaking the queue would break the
  // server's order, and while the turn has time left. If the budget were 10 ms and the turn began
  // at 100 ms, a message at 110 ms would be queued.
  if (queuedResponses_.empty() && scheduler_.elapsed() - turnStartedAt_ < kListenBudget) {
    handleResponse(response);
    return;
  }
  queuedResponses_.push_back(response);
}

void RemoteStore::openTurn() {
  turnOpen_ = true;
  turnStartedAt_ = scheduler_.elapsed();
  // Runs once the event loop took its turn: the next messages get a fresh budget.
  scheduler_.post(TimerId::ListenDrain, [this, live = lifetime_.liveness()] {
    if (!live)
      return;
    turnOpen_ = false;
    // With nothing queued no further turn is posted, so an idle store causes no events. Otherwise
    // the new turn must open before the drain, which measures its budget from `turnStartedAt_`.
    if (!queuedResponses_.empty()) {
      openTurn();
      drainResponses();
    }
  });
}

void RemoteStore::drainResponses() {
  const base::Liveness live = lifetime_.liveness();
  while (!queuedResponses_.empty() && aggregator_ && scheduler_.elapsed() - turnStartedAt_ < kListenBudget) {
    // Taken out before it is handled, because handling may clear the queue or destroy this object.
    const v1::ListenResponse response = std::move(queuedResponses_.front());
    queuedResponses_.pop_front();
    handleResponse(response);
    if (!live)
      return;
  }
}

void RemoteStore::handleResponse(const v1::ListenResponse& response) {
  if (!aggregator_)
    return;
  // Any answer proves the connection: a later failure starts the backoff afresh.
  listenBackoff_.reset();
  failuresWhileUnknown_ = 0;
  setOnlineState(OnlineState::Online);
  WatchChange change;
  try {
    change = serializer_.decodeWatchChange(response);
  } catch (const FirestoreException& e) {
    failStream(e.status());
    return;
  }
  if (auto* tc = std::get_if<WatchTargetChange>(&change)) {
    if (tc->state == WatchTargetChange::State::Removed && !tc->cause.isOk()) {
      const base::Liveness live = lifetime_.liveness();
      for (TargetId id : tc->targetIds) {
        // An id no longer in `targets_` was dropped earlier and is not reported. rejectListen may
        // destroy the store or stop the stream, hence the test after each call.
        if (!targets_.erase(id))
          continue;
        aggregator_->removeTarget(id);
        syncer_.rejectListen(id, tc->cause);
        if (!live || !aggregator_)
          return;
      }
      return;
    }
    aggregator_->handleTargetChange(*tc);
  } else if (auto* dc = std::get_if<DocumentWatchChange>(&change)) {
    aggregator_->handleDocumentChange(*dc);
  } else if (auto* ef = std::get_if<ExistenceFilterChange>(&change)) {
    aggregator_->handleExistenceFilter(*ef);
  }
  // A response without a snapshot version only adds to the aggregator: two document changes
  // without one, then a response with one, lead to a single raiseSnapshot.
  const SnapshotVersion version = Serializer::snapshotVersionOf(response);
  if (version != SnapshotVersion{})
    raiseSnapshot(version);
}

void RemoteStore::raiseSnapshot(const SnapshotVersion& version) {
  RemoteEvent event = aggregator_->createRemoteEvent(version);
  for (const auto& [id, change] : event.targetChanges) {
    auto it = targets_.find(id);
    if (it == targets_.end())
      continue;
    // Saved before the syncer runs, so that a target it restarts resumes from here. An empty token
    // leaves the previous one in place.
    if (!change.resumeToken.isEmpty()) {
      it->second.resumeToken = change.resumeToken;
      it->second.snapshotVersion = version;
    }
  }
  const std::set<TargetId> mismatches = event.targetMismatches;
  const base::Liveness live = lifetime_.liveness();
  syncer_.applyRemoteEvent(std::move(event));
  if (!live)
    return;
  // An existence filter disagreed with what we hold: listen to the target afresh, without a resume token.
  for (TargetId id : mismatches) {
    // Looked up again, as the syncer may have dropped the target or stopped the stream. For target
    // 4 the server gets a removal of 4, then a new request for 4.
    auto it = targets_.find(id);
    if (it == targets_.end() || !stream_ || !streamOpen_)
      continue;
    it->second.resumeToken.clear();
    sendUnwatch(id);
    sendWatch(it->second);
  }
}

void RemoteStore::failStream(const Status& status) {
  queuedResponses_.clear();  // what came after a malformed message is not to be trusted
  // Dropping the stream first keeps its own close from arriving later, so the failure is handled
  // once.
  stream_.reset();
  onStreamClose(status);
}

void RemoteStore::onStreamClose(const Status& status) {
  // The stream's last messages count: a consistent snapshot among them is applied before the close.
  const base::Liveness stillHere = lifetime_.liveness();
  while (!queuedResponses_.empty() && aggregator_) {
    const v1::ListenResponse response = std::move(queuedResponses_.front());
    queuedResponses_.pop_front();
    handleResponse(response);
    if (!stillHere || !aggregator_)
      return;  // gone, or the stream was closed by one of them (a malformed message)
  }
  stream_.reset();
  streamOpen_ = false;
  aggregator_.reset();
  if (status.code() == Code::Unauthenticated)
    datastore_.invalidateCredentials();
  const base::Liveness live = lifetime_.liveness();
  // Losing a working stream gives Unknown, not Offline. If the restart then fails too, the syncer
  // hears Offline.
  if (onlineState_ == OnlineState::Online) {
    setOnlineState(OnlineState::Unknown);
  } else if (++failuresWhileUnknown_ >= 1) {
    setOnlineState(OnlineState::Offline);
  }
  if (!live || targets_.empty() || !networkEnabled_)
    return;
  if (status.code() == Code::ResourceExhausted)
    listenBackoff_.resetToMax();
  listenBackoff_.backoffAndRun([this] {
    // Checked again when the delay is over: listen() may have started a stream meanwhile, or the
    // last target may have gone.
    if (!stream_ && !targets_.empty() && networkEnabled_)
      startStream();
  });
}

void RemoteStore::setOnlineState(OnlineState state) {
  if (state == onlineState_)
    return;
  onlineState_ = state;
  if (state != OnlineState::Unknown)
    onlineTimeout_.cancel();
  if (state == OnlineState::Online && writeState_ == WriteState::Backoff) {
    // The server is back: resend the head of the write queue without waiting for its backoff.
    writeBackoff_.reset();
    endWriteBackoff();
    fillWritePipeline();
  }
  syncer_.handleOnlineStateChange(state);
}

// --- writes
// -------------------------------------------------------------------------------------------------------

void RemoteStore::fillWritePipeline() {
  // Any state but Idle means a commit is in flight or waiting out its backoff, so a second batch
  // cannot overtake the first.
  if (writeState_ != WriteState::Idle || !networkEnabled_)
    return;
  const MutationBatch* next = syncer_.nextMutationBatch(0);
  if (!next)
    return;
  sendBatch(*next);
}

void RemoteStore::endWriteBackoff() {
  writeBackoff_.cancel();
  if (writeState_ == WriteState::Backoff)
    writeState_ = WriteState::Idle;
}

void RemoteStore::sendBatch(const MutationBatch& batch) {
  // Both fields are set before the commit starts, because handleCommitAnswer aborts the program
  // when an answer does not match them.
  writeState_ = WriteState::Committing;
  inFlightBatchId_ = batch.batchId;
  v1::CommitRequest request;
  request.set_database(serializer_.database().name().toStdString());
  for (const Mutation& m : batch.mutations)
    *request.add_writes() = serializer_.encodeMutation(m);
  datastore_.commit(request, [this, live = lifetime_.liveness(), batchId = batch.batchId](
                                 const Status& status, v1::CommitResponse response) {
    if (!live)
      return;
    handleCommitAnswer(batchId, status, response);
  });
}

void RemoteStore::handleCommitAnswer(int batchId, const Status& status, const v1::CommitResponse& response) {
  if (writeState_ != WriteState::Committing || inFlightBatchId_ != batchId)
    qFatal("fb::firestore: a commit answered that is not in flight (batch %d)", batchId);
  // Idle before the syncer is called, so that it may ask for the next batch from within its
  // callback; the fillWritePipeline at the end then finds Committing and does nothing.
  writeState_ = WriteState::Idle;
  inFlightBatchId_ = 0;
  const base::Liveness live = lifetime_.liveness();
  if (status.isOk()) {
    std::vector<MutationResult> results;
    try {
      const SnapshotVersion commitTime = Serializer::decodeTimestamp(response.commit_time());
      for (const auto& r : response.write_results())
        results.push_back(serializer_.decodeWriteResult(r, commitTime));
    } catch (const FirestoreException&) {
      // One unreadable result discards those decoded before it: with the third of three broken the
      // syncer gets an empty list, yet the write still counts as successful.
      results.clear();  // acknowledged all the same; the listen stream brings the server's state
    }
    writeBackoff_.reset();
    // `writeState_` is Idle here, so setOnlineState does not refill the pipeline itself; doing so
    // before the syncer has the acknowledgement could send this batch again.
    if (networkEnabled_ && onlineState_ != OnlineState::Online)
      setOnlineState(OnlineState::Online);
    syncer_.handleSuccessfulWrite(batchId, results);
  } else if (isPermanentWriteError(status.code())) {
    writeBackoff_.reset();
    syncer_.handleRejectedWrite(batchId, status);
  } else {
    if (status.code() == Code::Unauthenticated)
      datastore_.invalidateCredentials();
    if (status.code() == Code::Unavailable && onlineState_ == OnlineState::Unknown)
      setOnlineState(OnlineState::Offline);
    if (!live || !networkEnabled_)
      return;  // the head of the queue goes again when the network is enabled
    // Keep the batch at the head and try again later.
    writeState_ = WriteState::Backoff;
    // The timer is one way out of Backoff; setOnlineState, disableNetwork and
    // handleCredentialChange end it earlier through endWriteBackoff.
    writeBackoff_.backoffAndRun([this] {
      writeState_ = WriteState::Idle;
      fillWritePipeline();
    });
    return;
  }
  if (live)
    fillWritePipeline();
}

// --- network
// ------------------------------------------------------------------------------------------------------

void RemoteStore::enableNetwork() {
  if (networkEnabled_)
    return;
  networkEnabled_ = true;
  failuresWhileUnknown_ = 0;
  setOnlineState(OnlineState::Unknown);
  if (!targets_.empty())
    startStream();
  fillWritePipeline();
}

void RemoteStore::disableNetwork() {
  if (!networkEnabled_)
    return;
  // Cleared first, so that a listen or a write requested during the changes below starts nothing.
  // The targets stay in `targets_` for enableNetwork.
  networkEnabled_ = false;
  stopStream();
  // A commit in flight keeps waiting for its answer: sending its batch again could apply it twice.
  endWriteBackoff();
  setOnlineState(OnlineState::Offline);
}

// The same user with a new token: the streams start again with it. The token is not forced to refresh here,
// since the change is itself a refresh (forcing one would make the next change, and so on without end).
void RemoteStore::handleCredentialChange() {
  if (!networkEnabled_)
    return;
  stopStream();
  // A batch waiting out its backoff goes at once with the new token. A commit in flight stays
  // Committing, and fillWritePipeline then does nothing.
  endWriteBackoff();
  if (!targets_.empty())
    startStream();
  fillWritePipeline();
}

}  // namespace fb::firestore
