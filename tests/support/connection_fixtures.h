/*
 * Tests script a connections backend through public fields and then read back what was asked of
 * it. Each action writes to a log before it can fail, so a failed attempt still leaves its entry.
 * The overrides put a repository behind its provider and pin the member's lists to fixed values,
 * so an action changes the log but not the lists that a test sees.
 */
#pragma once

// What the connections tests share: a repository that records every action (and can fail the next one or an
// invitation), a pending request, and the member gate with the four lists as the container's overrides.

#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/override.h"

#include <QHash>
#include <QStringList>

#include <functional>

#include <optional>
#include <vector>

namespace larkspan::testing {

// The watch methods return streams that never emit. A test that needs lists gets them from
// memberOverrides, not from here.
class RecordingConnections final : public ConnectionRepository {
 public:
  state::Stream<QList<Connection>> watchConnections(QString) override {
    return state::Stream<QList<Connection>>::never();
  }
  state::Stream<QList<ConnectionRequest>> watchIncoming(QString) override {
    return state::Stream<QList<ConnectionRequest>>::never();
  }
  state::Stream<QList<ConnectionRequest>> watchOutgoing(QString) override {
    return state::Stream<QList<ConnectionRequest>>::never();
  }
  state::Stream<QList<BlockedPerson>> watchBlocked(QString) override {
    return state::Stream<QList<BlockedPerson>>::never();
  }
  // For uid "bob" this logs "send bob" and answers with the id "me_bob"; the source is not logged.
  // With failNext set, the entry is written first and the task then ends in a network failure.
  QCoro::Task<ConnectionRequestResult> sendConnectionRequest(QString uid, ConnectionSource) override {
    calls.append("send " + uid);
    failIfAsked();
    co_return ConnectionRequestResult{"me_" + uid, Relationship::outgoing};
  }
  QCoro::Task<void> respondToRequest(QString id, bool accept) override {
    calls.append(QString(accept ? "accept " : "decline ") + id);
    failIfAsked();
    co_return;
  }
  // Cancelling, removing, blocking and unblocking do not look at failNext, so an armed failure
  // outlives them and hits the next send, response or claim.
  QCoro::Task<void> cancelConnectionRequest(QString id) override {
    calls.append("cancel " + id);
    co_return;
  }
  QCoro::Task<void> removeConnection(QString uid) override {
    calls.append("remove " + uid);
    co_return;
  }
  QCoro::Task<void> blockPerson(QString uid) override {
    calls.append("block " + uid);
    co_return;
  }
  QCoro::Task<void> unblockPerson(QString uid) override {
    calls.append("unblock " + uid);
    co_return;
  }
  QCoro::Task<void> claimInvites() override {
    calls.append("claim");
    failIfAsked();
    co_return;
  }
  QCoro::Task<void> inviteByEmail(QString email, QString inviteId) override {
    invites.append(email + " " + inviteId);
    // Unlike failNext, this switch is not cleared here: invitations keep failing until the test
    // turns it off.
    if (failInvites)
      throw ConnectionFailure(ConnectionFailureCode::recentlyEmailed);
    co_return;
  }
  QCoro::Task<std::optional<ContactMatch>> findPersonByEmail(QString hash) override {
    lookups.append(hash);
    co_return found;
  }
  // Answers from `people` (hash -> person), one batch at a time; batch number `failAtBatch` fails.
  QCoro::Task<QList<ContactMatch>> matchContacts(QStringList hashes) override {
    batches.push_back(hashes);
    // Runs after the batch is recorded and before the failure check, so the callback can still
    // change failAtBatch or people for the very batch it is told about.
    if (onBatch)
      onBatch(int(batches.size()));
    if (failAtBatch == int(batches.size()))
      throw ConnectionFailure(ConnectionFailureCode::dailyLimit);
    // Hides the member of the same name, which is the answer of findPersonByEmail. Hashes without
    // a person are skipped, so the result can be shorter than the batch.
    QList<ContactMatch> found;
    for (const QString& hash : hashes)
      if (people.contains(hash))
        found.append(people.value(hash));
    co_return found;
  }

  void failIfAsked() {
    // Cleared before the throw, so arming it once gives one failure and a retry goes through.
    if (failNext) {
      failNext = false;
      throw ConnectionFailure(ConnectionFailureCode::network);
    }
  }

  QStringList calls, lookups, invites;
  std::optional<ContactMatch> found;
  QHash<QString, ContactMatch> people;
  std::vector<QStringList> batches;
  // Batches count from 1, so 0 means that none fails. With 2, the first batch is answered and the
  // second throws.
  int failAtBatch = 0;
  std::function<void(int)> onBatch;
  bool failNext = false;
  bool failInvites = false;
};

inline ConnectionRequest pendingRequest(const QString& id, const QString& from, const QString& to) {
  return ConnectionRequest{.id = id,
                           .fromUid = from,
                           .toUid = to,
                           .status = ConnectionRequestStatus::pending,
                           .source = ConnectionSource::contacts,
                           .senderVisible = true,
                           .createdAt = {},
                           .updatedAt = {}};
}

// The member "me" (or nobody) with these lists, loaded, over `repository`.
struct MemberLists {
  std::optional<QString> me = QStringLiteral("me");
  QList<Connection> connections;
  QList<ConnectionRequest> incoming, outgoing;
  QList<BlockedPerson> blocked;
};

inline std::vector<state::Override> memberOverrides(std::shared_ptr<ConnectionRepository> repository,
                                                    MemberLists lists) {
  return {connectionUidProvider.overrideWithValue(lists.me),
          connectionRepositoryProvider.overrideWithValue(std::move(repository)),
          myConnectionsProvider.overrideWithValue(lists.connections),
          incomingRequestsProvider.overrideWithValue(lists.incoming),
          outgoingRequestsProvider.overrideWithValue(lists.outgoing),
          blockedPeopleProvider.overrideWithValue(lists.blocked)};
}

}  // namespace larkspan::testing
