/*
 * Gives outbox rows their text forms and their hash. The status names convert both ways, while
 * toString() is a one-way description that writes "none" for absent values.
 */
#include "features/chat/domain/pending_chat_operation.h"

#include <QHashFunctions>

namespace larkspan {

namespace {

QString timeText(const std::optional<QDateTime>& time) {
  return time ? time->toString(Qt::ISODate) : QStringLiteral("none");
}

}  // namespace

QString outboxStatusName(OutboxStatus status) {
  switch (status) {
    case OutboxStatus::queued:
      return QStringLiteral("queued");
    case OutboxStatus::sending:
      return QStringLiteral("sending");
    case OutboxStatus::failed:
      return QStringLiteral("failed");
  }
  return {};
}

// Searches by way of outboxStatusName(), so the two directions cannot disagree; the match is
// exact, and "Queued" or an empty name gives nullopt.
std::optional<OutboxStatus> outboxStatusFromName(const QString& name) {
  for (auto status : {OutboxStatus::queued, OutboxStatus::sending, OutboxStatus::failed})
    if (outboxStatusName(status) == name)
      return status;
  return std::nullopt;
}

QString PendingChatOperation::toString() const {
  // One arg() call fills all the places in a single pass, so a "%1" inside a failure code is not
  // replaced in turn.
  return QStringLiteral(
             "PendingChatOperation(sequence: %1, operation: %2 %3, enqueuedAt: %4, status: %5, attempts: %6, "
             "retryAt: %7, failureCode: %8, leaseOwner: %9, leaseUntil: %10)")
      .arg(QString::number(sequence), chatOperationKindName(operation.kind), operation.operationId,
           enqueuedAt.toString(Qt::ISODate), outboxStatusName(status), QString::number(attempts),
           timeText(retryAt), failureCode.value_or(QStringLiteral("none")),
           leaseOwner.value_or(QStringLiteral("none")), timeText(leaseUntil));
}

// retryAt and leaseUntil are left out: rows that differ only there share a hash and operator==
// tells them apart. Equal rows still hash equally, as hashing needs.
size_t qHash(const PendingChatOperation& row, size_t seed) {
  return qHashMulti(seed, row.sequence, qHash(row.operation), row.enqueuedAt.toMSecsSinceEpoch(),
                    static_cast<int>(row.status), row.attempts, row.failureCode.value_or(QString()),
                    row.leaseOwner.value_or(QString()));
}

}  // namespace larkspan
