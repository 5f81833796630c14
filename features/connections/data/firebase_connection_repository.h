#pragma once

#include "features/connections/domain/connection_repository.h"

#include <QJsonObject>
#include <QVariantMap>

#include <memory>

namespace fb::firestore {
class Firestore;
}

namespace larkspan {

class WindowsFunctions;

// Connections over the document database (live queries) and the callable functions (every change).
class FirebaseConnectionRepository final : public ConnectionRepository {
 public:
  FirebaseConnectionRepository(std::shared_ptr<fb::firestore::Firestore> firestore,
                               std::shared_ptr<WindowsFunctions> functions);

  state::Stream<QList<Connection>> watchConnections(QString uid) override;
  state::Stream<QList<ConnectionRequest>> watchIncoming(QString uid) override;
  state::Stream<QList<ConnectionRequest>> watchOutgoing(QString uid) override;
  state::Stream<QList<BlockedPerson>> watchBlocked(QString uid) override;

  QCoro::Task<ConnectionRequestResult> sendConnectionRequest(QString toUid, ConnectionSource source) override;
  QCoro::Task<void> respondToRequest(QString requestId, bool accept) override;
  QCoro::Task<void> cancelConnectionRequest(QString requestId) override;
  QCoro::Task<void> removeConnection(QString otherUid) override;
  QCoro::Task<void> blockPerson(QString otherUid) override;
  QCoro::Task<void> unblockPerson(QString otherUid) override;
  QCoro::Task<void> claimInvites() override;
  QCoro::Task<void> inviteByEmail(QString email, QString inviteId) override;
  QCoro::Task<std::optional<ContactMatch>> findPersonByEmail(QString emailHash) override;
  QCoro::Task<QList<ContactMatch>> matchContacts(QStringList hashes) override;

  // The readers of the function results; each throws ConnectionFormatException for a result it refuses.
  static void readAcknowledgement(const QJsonObject& result);
  static void readInvitation(const QJsonObject& result);
  static std::optional<ContactMatch> readLookup(const QJsonObject& result);
  static QList<ContactMatch> readMatches(const QJsonObject& result);

 private:
  // The function's result as a map (anything else an empty map); every failure as a ConnectionFailure.
  QCoro::Task<QJsonObject> call(QString name, QVariantMap payload);
  QCoro::Task<void> acknowledged(QString name, QVariantMap payload);

  std::shared_ptr<fb::firestore::Firestore> firestore_;
  std::shared_ptr<WindowsFunctions> functions_;
};

}  // namespace larkspan
