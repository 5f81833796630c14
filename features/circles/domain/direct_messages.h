#pragma once

#include "platform/state/notifier.h"
#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>

#include <utility>
#include <variant>

namespace larkspan {

// Finds or creates the direct circle between the member and one other person. Lives for the whole run.
class DirectMessages : public state::Notifier<std::monostate> {
 public:
  // The id of the direct circle with that person: the first inbox entry, newest first, whose circle is
  // direct and either holds the member alone with the person named as partner, or has the person among its
  // members; else a new direct circle named from both names. Fails with "Signed out." without a member,
  // with a read's failure, or with the create request's CircleFailure.
  QCoro::Task<QString> open(QString partnerUid, QString partnerName);

  // The id chosen for a direct circle not yet created, by (member uid, partner uid). An id stays while its
  // create may be retried and goes after success or after a failure that is not retryable, so that neither
  // another account nor a used id blocks the next attempt.
  using PendingKey = std::pair<QString, QString>;
  const QHash<PendingKey, QString>& pendingCircleIds() const { return pendingCircleIds_; }

 protected:
  std::monostate build() override { return {}; }

 private:
  QHash<PendingKey, QString> pendingCircleIds_;
};

extern const state::NotifierProvider<DirectMessages> directMessagesProvider;

}  // namespace larkspan
