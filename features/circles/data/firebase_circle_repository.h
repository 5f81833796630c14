#pragma once

#include "features/circles/domain/circle_repository.h"

#include <QVariantMap>

#include <memory>

namespace fb::firestore {
class Firestore;
}

namespace larkspan {

class WindowsFunctions;

// The circle documents of the document database and the circle functions of the backend. Holds the two
// handles and nothing else.
class FirebaseCircleRepository final : public CircleRepository {
 public:
  FirebaseCircleRepository(std::shared_ptr<fb::firestore::Firestore> firestore,
                           std::shared_ptr<WindowsFunctions> functions);

  state::Stream<std::vector<CircleInbox>> watchInbox(QString uid, bool confirmed) override;
  state::Stream<std::vector<CircleInvitation>> watchInvitations(QString uid) override;
  state::Stream<std::optional<Circle>> watchCircle(QString circleId, bool confirmed) override;
  state::Stream<std::vector<CircleMember>> watchMembers(QString circleId, bool confirmed) override;
  state::Stream<std::vector<CircleActivity>> watchActivity(QString circleId) override;

  QCoro::Task<void> create(QString circleId, QString name, QStringList memberUids, bool direct) override;
  QCoro::Task<void> addMembers(QString circleId, QString operationId, QStringList uids) override;
  QCoro::Task<void> rename(QString circleId, QString name, QString operationId) override;
  QCoro::Task<void> setPhoto(QString circleId, QString operationId, std::optional<QByteArray> photo) override;
  QCoro::Task<void> leave(QString circleId, QString operationId) override;
  QCoro::Task<void> respondToInvitation(QString circleId, QString invitationId, QString operationId,
                                        bool accept) override;

  QCoro::Task<void> setArchived(QString uid, QString circleId, bool archived) override;
  QCoro::Task<void> setMuted(QString uid, QString circleId, bool muted) override;

  // Calls the function and checks its result: "createCircle" must answer the circle id it was sent, every
  // other function "ok": true exactly. Every failure, that check's included, becomes a CircleFailure.
  QCoro::Task<void> call(QString name, QVariantMap payload);

 private:
  std::shared_ptr<fb::firestore::Firestore> firestore_;
  std::shared_ptr<WindowsFunctions> functions_;
};

}  // namespace larkspan
