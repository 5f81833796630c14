#pragma once

// The blocked-people page's surroundings: a connection repository that records unblocks and whose lists stay
// silent, and the member's other lists and the people's profiles ("Person <uid>") as fixed values.

#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/connection_repository.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/override.h"

#include <memory>
#include <vector>

namespace larkspan::testing {

// Records unblocks; every list it would watch stays silent (the page reads its lists from overrides).
class UnblockRecorder final : public ConnectionRepository {
 public:
  template <class T>
  static state::Stream<QList<T>> silent() {
    return state::Stream<QList<T>>::never();
  }
  state::Stream<QList<Connection>> watchConnections(QString) override { return silent<Connection>(); }
  state::Stream<QList<ConnectionRequest>> watchIncoming(QString) override {
    return silent<ConnectionRequest>();
  }
  state::Stream<QList<ConnectionRequest>> watchOutgoing(QString) override {
    return silent<ConnectionRequest>();
  }
  state::Stream<QList<BlockedPerson>> watchBlocked(QString) override { return silent<BlockedPerson>(); }
  QCoro::Task<ConnectionRequestResult> sendConnectionRequest(QString, ConnectionSource) override {
    co_return ConnectionRequestResult{};
  }
  QCoro::Task<void> respondToRequest(QString, bool) override { co_return; }
  QCoro::Task<void> cancelConnectionRequest(QString) override { co_return; }
  QCoro::Task<void> removeConnection(QString) override { co_return; }
  QCoro::Task<void> blockPerson(QString) override { co_return; }
  QCoro::Task<void> unblockPerson(QString uid) override {
    unblocked << uid;
    co_return;
  }
  QCoro::Task<void> claimInvites() override { co_return; }
  QCoro::Task<void> inviteByEmail(QString, QString) override { co_return; }
  QCoro::Task<std::optional<ContactMatch>> findPersonByEmail(QString) override { co_return std::nullopt; }
  QCoro::Task<QList<ContactMatch>> matchContacts(QStringList) override { co_return {}; }
  QStringList unblocked;
};

BlockedPerson blocked(const char* uid) {
  return BlockedPerson{.otherUid = uid, .createdAt = QDateTime::currentDateTimeUtc()};
}

// Everything but the blocked list itself, which the caller adds.
inline std::vector<state::Override> blockedPeopleWorld(std::shared_ptr<UnblockRecorder> repository) {
  return {
      connectionUidProvider.overrideWithValue(QString("me")),
      connectionRepositoryProvider.overrideWithValue(
          std::static_pointer_cast<ConnectionRepository>(repository)),
      myConnectionsProvider.overrideWithValue(QList<Connection>{}),
      incomingRequestsProvider.overrideWithValue(QList<ConnectionRequest>{}),
      outgoingRequestsProvider.overrideWithValue(QList<ConnectionRequest>{}),
      personProfileProvider.overrideWith([](state::Ref, QString uid) {
        const Profile profile{.uid = uid, .displayName = "Person " + uid};
        return state::Stream<std::optional<Profile>>::just(profile);
      }),
  };
}

}  // namespace larkspan::testing
