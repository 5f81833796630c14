#pragma once

#include "core/firestore/date_time.h"
#include "features/chat/domain/chat_entry_status.h"
#include "features/chat/domain/chat_operation.h"
#include "features/chat/domain/pending_chat_operation.h"
#include "features/chat/domain/pending_media.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// The local view of one outbox operation over the message it writes.
struct ChatOverlay {
  QString messageId;
  // The message's revision once this operation is applied: 0 for a create, expected revision + 1 otherwise.
  qint64 revision = 0;
  ChatOperationKind kind = ChatOperationKind::create;
  DateTime at;  // when it was enqueued
  std::optional<QString> text;
  std::optional<QString> replyToId;
  ChatEntryStatus status = ChatEntryStatus::queued;
  QStringList mediaIds;
  std::optional<PendingMedia> item;
  std::optional<qint64> sequence;
  std::optional<QString> failureCode;

  friend bool operator==(const ChatOverlay&, const ChatOverlay&) = default;

  // The overlay of one outbox row, with the row's status.
  static ChatOverlay of(const PendingChatOperation& row);

  ChatOverlay withStatus(ChatEntryStatus next) const {
    ChatOverlay copy = *this;
    copy.status = next;
    return copy;
  }

  QString toString() const;
};

size_t qHash(const ChatOverlay& overlay, size_t seed = 0);

}  // namespace larkspan
