#pragma once

#include "features/connections/domain/connection_records.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// The member's connections, requests and blocks, read live, and every change to them asked of the backend.
// Every operation fails only with ConnectionFailure; list streams deliver whole lists and fail a whole
// snapshot when one document cannot be read. UI thread only; no state between calls.
class ConnectionRepository {
 public:
  virtual ~ConnectionRepository() = default;

  virtual state::Stream<QList<Connection>> watchConnections(QString uid) = 0;
  // Pending requests addressed to the member.
  virtual state::Stream<QList<ConnectionRequest>> watchIncoming(QString uid) = 0;
  // Pending, sender-visible requests the member sent.
  virtual state::Stream<QList<ConnectionRequest>> watchOutgoing(QString uid) = 0;
  virtual state::Stream<QList<BlockedPerson>> watchBlocked(QString uid) = 0;

  virtual QCoro::Task<ConnectionRequestResult> sendConnectionRequest(QString toUid,
                                                                     ConnectionSource source) = 0;
  virtual QCoro::Task<void> respondToRequest(QString requestId, bool accept) = 0;
  virtual QCoro::Task<void> cancelConnectionRequest(QString requestId) = 0;
  virtual QCoro::Task<void> removeConnection(QString otherUid) = 0;
  virtual QCoro::Task<void> blockPerson(QString otherUid) = 0;
  virtual QCoro::Task<void> unblockPerson(QString otherUid) = 0;
  virtual QCoro::Task<void> claimInvites() = 0;
  // `email` normalised; `inviteId` kept by the caller while the address stays the same.
  virtual QCoro::Task<void> inviteByEmail(QString email, QString inviteId) = 0;
  virtual QCoro::Task<std::optional<ContactMatch>> findPersonByEmail(QString emailHash) = 0;
  // At most 500 hashes a call.
  virtual QCoro::Task<QList<ContactMatch>> matchContacts(QStringList hashes) = 0;
};

}  // namespace larkspan
