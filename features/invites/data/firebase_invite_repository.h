#pragma once

#include "features/invites/domain/invite_repository.h"

#include <qcoro/qcorotask.h>

#include <QJsonValue>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace fb::firestore {
class Firestore;
}

namespace larkspan {

class WindowsFunctions;

// Runs one callable function by name with a payload and gives its result, or fails with the callable
// failure (WindowsFunctionsException).
using InviteCallableRunner = std::function<QCoro::Task<QJsonValue>(QString name, QVariantMap payload)>;

// The eight invite functions over the callable functions, and the member's links over the document
// database.
class FirebaseInviteRepository final : public InviteRepository {
 public:
  FirebaseInviteRepository(std::shared_ptr<WindowsFunctions> functions,
                           std::shared_ptr<fb::firestore::Firestore> firestore);
  FirebaseInviteRepository(InviteCallableRunner run, std::shared_ptr<fb::firestore::Firestore> firestore);

  QCoro::Task<InviteAllowance> getInviteAllowance() override;
  QCoro::Task<InvitePreview> previewInviteLink(QString token) override;
  QCoro::Task<InviteSeat> startInviteSignup(QString token) override;
  QCoro::Task<InviteJoinResult> completeInviteSignup() override;
  QCoro::Task<void> abandonInviteSignup() override;
  QCoro::Task<InviteLink> createInviteLink(QString linkId, qint64 cap, bool anonymous) override;
  QCoro::Task<void> revokeInviteLink(QString linkId) override;
  QCoro::Task<void> sendInviteEmail(QString linkId, QString email) override;
  state::Stream<std::vector<InviteLink>> watchInviteLinks(QString uid) override;

 private:
  QCoro::Task<QJsonValue> call(QString name, QVariantMap payload);

  InviteCallableRunner run_;
  std::shared_ptr<fb::firestore::Firestore> firestore_;
};

}  // namespace larkspan
