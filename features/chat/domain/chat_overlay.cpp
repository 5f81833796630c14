/*
 * Turns an outbox row into the overlay that the timeline lays over a message, and gives overlays a
 * text and a hash. The operation supplies the content, the row its status, time and sequence.
 */
#include "features/chat/domain/chat_overlay.h"

#include <QHashFunctions>

namespace larkspan {

namespace {

// A row never maps to delivered; that status arises in the timeline when no overlay applies.
ChatEntryStatus statusOf(OutboxStatus status) {
  switch (status) {
    case OutboxStatus::queued:
      return ChatEntryStatus::queued;
    case OutboxStatus::sending:
      return ChatEntryStatus::sending;
    case OutboxStatus::failed:
      return ChatEntryStatus::failed;
  }
  return ChatEntryStatus::queued;
}

}  // namespace

ChatOverlay ChatOverlay::of(const PendingChatOperation& row) {
  const ChatOperation& op = row.operation;
  ChatOverlay overlay;
  overlay.messageId = op.messageId;
  // An upload also gets the expected revision plus one here, where newRevision gives 0.
  overlay.revision = op.kind == ChatOperationKind::create ? 0 : op.expectedRevision + 1;
  overlay.kind = op.kind;
  overlay.at = DateTime::fromQDateTime(row.enqueuedAt);
  overlay.text = op.text;
  overlay.replyToId = op.replyToId;
  overlay.status = statusOf(row.status);
  overlay.mediaIds = op.mediaIds;
  overlay.item = op.item;
  overlay.sequence = row.sequence;
  // A code on a row in any other status is left behind, so only failed overlays show one.
  if (row.status == OutboxStatus::failed)
    overlay.failureCode = row.failureCode;
  return overlay;
}

QString ChatOverlay::toString() const {
  return QStringLiteral(
             "ChatOverlay(messageId: %1, revision: %2, kind: %3, at: %4, text: %5, status: %6, "
             "media: [%7], item: %8, sequence: %9, failureCode: %10)")
      .arg(messageId, QString::number(revision), chatOperationKindName(kind),
           QString::number(at.microsSinceEpoch()), text.value_or(QStringLiteral("none")),
           chatEntryStatusName(status), mediaIds.join(QStringLiteral(", ")),
           item ? item->mediaId : QStringLiteral("none"),
           sequence ? QString::number(*sequence) : QStringLiteral("none"),
           failureCode.value_or(QStringLiteral("none")));
}

// Leaves out the reply, item and failure code; overlays differing only there collide but still
// compare unequal.
size_t qHash(const ChatOverlay& overlay, size_t seed) {
  return qHashMulti(seed, overlay.messageId, overlay.revision, static_cast<int>(overlay.kind),
                    overlay.at.microsSinceEpoch(), overlay.text.value_or(QString()),
                    static_cast<int>(overlay.status), overlay.mediaIds, overlay.sequence.value_or(-1));
}

}  // namespace larkspan
