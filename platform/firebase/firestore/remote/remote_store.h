#pragma once

#include "platform/base/liveness.h"
#include "platform/firebase/firestore/core/query_listener.h"
#include "platform/firebase/firestore/local/persistence.h"
#include "platform/firebase/firestore/remote/datastore.h"
#include "platform/firebase/firestore/remote/serializer.h"
#include "platform/firebase/firestore/util/backoff.h"

#include <deque>
#include <map>
#include <memory>
#include <set>

namespace fb::firestore {

// What the remote store reports to the sync engine, on the client's thread.
class RemoteSyncer {
 public:
  virtual ~RemoteSyncer() = default;
  virtual void applyRemoteEvent(RemoteEvent event) = 0;
  // The server removed a target with an error (rules refused it, bad query): its listeners fail.
  virtual void rejectListen(TargetId id, const Status& status) = 0;
  virtual void handleSuccessfulWrite(int batchId, const std::vector<MutationResult>& results) = 0;
  virtual void handleRejectedWrite(int batchId, const Status& status) = 0;
  virtual void handleOnlineStateChange(OnlineState state) = 0;
  virtual DocumentKeySet remoteKeysForTarget(TargetId id) = 0;
  virtual bool targetContainsDocument(TargetId id, const DocumentKey& key) = 0;
  virtual const MutationBatch* nextMutationBatch(int afterBatchId) = 0;
};

// Keeps one multiplexed Listen stream for every active target and sends pending writes with Commit, one batch
// at a time and in order.
//
// Listen stream:  idle --target added--> starting --open--> open --error--> backoff --timer--> starting
//                   ^-------------------- last target removed / network disabled --------------------'
// Online state: unknown until the stream answers (online) or fails before answering / 10 s pass (offline).
//
// Write pipeline, one commit at a time, the head of the queue first:
//   idle --batch pending, network enabled--> committing --acknowledged / rejected--> idle
//                                                |--transient failure--> backoff --timer / back online-->
//                                                idle
// A commit is never resent while its answer can still arrive: disabling the network or a credential change
// lets the commit in flight finish (its answer is applied even while offline) and only holds back the next.
// A transient failure (unavailable, deadline exceeded ...) may still mean the server applied the commit.
//
// Listen messages are handled in order, at most kListenBudget of them in one event-loop turn: a large result
// arrives as thousands of messages at once, and the rest waits for the next turn so the UI keeps drawing. A
// stream's close is handled after its last message.
//
// Delivery guarantee: within one process every batch is applied at most once unless a transient failure
// hides whether it was; across a crash (kill -9, power loss) a batch whose commit was in flight is sent again
// on the next start, because its acknowledgement never reached the cache: at least once. Set, update, delete,
// server time and array union / remove give the same document when applied twice; an increment does not.
class RemoteStore final : public ListenStreamCallback, public TargetMetadataProvider {
 public:
  RemoteStore(Datastore& datastore, const Serializer& serializer, Scheduler& scheduler, RemoteSyncer& syncer);
  ~RemoteStore() override;

  void listen(const TargetData& target);
  void unlisten(TargetId id);
  // Sends the next pending batch when none is in flight.
  void fillWritePipeline();

  void enableNetwork();
  void disableNetwork();
  bool networkEnabled() const { return networkEnabled_; }
  // Credentials changed: reopen the stream with the new token; a commit in flight finishes with the old one.
  void handleCredentialChange();

  OnlineState onlineState() const { return onlineState_; }

 private:
  // ListenStreamCallback
  void onStreamOpen() override;
  void onStreamResponse(const v1::ListenResponse& response) override;
  void onStreamClose(const Status& status) override;
  // TargetMetadataProvider
  DocumentKeySet remoteKeysForTarget(TargetId id) const override;
  bool targetContainsDocument(TargetId id, const DocumentKey& key) const override {
    return syncer_.targetContainsDocument(id, key);
  }
  bool isTargetActive(TargetId id) const override { return targets_.count(id) > 0; }

  void handleResponse(const v1::ListenResponse& response);
  // Handles queued messages until the turn's budget is spent, then continues in a later turn.
  void drainResponses();
  void openTurn();
  void startStream();
  void stopStream();
  void sendWatch(const TargetData& target);
  void sendUnwatch(TargetId id);
  void raiseSnapshot(const SnapshotVersion& version);
  void setOnlineState(OnlineState state);
  void failStream(const Status& status);
  void sendBatch(const MutationBatch& batch);
  void handleCommitAnswer(int batchId, const Status& status, const v1::CommitResponse& response);
  // Leaves the backoff of a failed commit so the head of the queue can go again.
  void endWriteBackoff();

  Datastore& datastore_;
  const Serializer& serializer_;
  Scheduler& scheduler_;
  RemoteSyncer& syncer_;

  std::map<TargetId, TargetData> targets_;
  std::unique_ptr<ListenStream> stream_;
  bool streamOpen_ = false;
  std::set<TargetId> removedOnStream_;
  std::unique_ptr<WatchChangeAggregator> aggregator_;
  std::deque<v1::ListenResponse> queuedResponses_;
  bool turnOpen_ = false;            // messages were handled in this event-loop turn
  base::Duration turnStartedAt_{0};  // when this turn's handling of messages began
  static constexpr base::Duration kListenBudget{8};
  ExponentialBackoff listenBackoff_;
  base::ScheduledTask onlineTimeout_;
  int failuresWhileUnknown_ = 0;

  enum class WriteState { Idle, Committing, Backoff };
  WriteState writeState_ = WriteState::Idle;
  int inFlightBatchId_ = 0;
  ExponentialBackoff writeBackoff_;

  bool networkEnabled_ = true;
  OnlineState onlineState_ = OnlineState::Unknown;
  base::Lifetime lifetime_;  // last, so that it ends first
};

}  // namespace fb::firestore
