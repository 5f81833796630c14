#pragma once

#include "features/chat/domain/chat_operation.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

//            enqueue                claim                  acknowledge
//   (none) ---------> queued ------------------> sending ------------> (deleted)
//                      ^  ^   lease ended: claim   |  |
//                      |  +-----------------------+  |  fail with a retry time, release
//                      |  +---------------------------+
//                      |  retry (attempts = 0)        |  fail without a retry time
//                      +------------------ failed <---+
// Discard and purge delete a row in any state. A failed row holds back every later row of its circle.
enum class OutboxStatus { queued, sending, failed };

QString outboxStatusName(OutboxStatus status);
std::optional<OutboxStatus> outboxStatusFromName(const QString& name);

// An outbox row as the chat and the post composer see it.
struct PendingChatOperation {
  qint64 sequence = 0;
  ChatOperation operation;
  QDateTime enqueuedAt;
  OutboxStatus status = OutboxStatus::queued;
  int attempts = 0;
  std::optional<QDateTime> retryAt;
  std::optional<QString> failureCode;
  std::optional<QString> leaseOwner;
  std::optional<QDateTime> leaseUntil;

  friend bool operator==(const PendingChatOperation&, const PendingChatOperation&) = default;

  QString toString() const;
};

size_t qHash(const PendingChatOperation& row, size_t seed = 0);

}  // namespace larkspan
