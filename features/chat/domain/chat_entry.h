#pragma once

#include "core/firestore/date_time.h"
#include "features/calls/domain/call_record.h"
#include "features/chat/domain/chat_entry_status.h"
#include "features/chat/domain/pending_media.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// One row of a circle's chat: the server's message with the member's writes still on their way over it, or
// a message of the member's own that the server does not have yet.
struct ChatEntry {
  QString id;
  std::optional<QString> senderId;
  std::optional<QString> text;  // none for a deleted message and for media messages
  std::optional<QString> replyToId;
  DateTime createdAt;  // the server's, or the enqueue time of a message the server does not have yet
  bool deleted = false;
  bool edited = false;
  qint64 revision = 0;
  ChatEntryStatus status = ChatEntryStatus::delivered;
  bool mine = false;
  QStringList media;
  QList<PendingMedia> uploads;     // items of the message's uploads still in the outbox
  std::optional<qint64> sequence;  // the first failed outbox row of the row, to retry
  bool onServer = false;
  std::optional<CallRecord> callRecord;

  friend bool operator==(const ChatEntry&, const ChatEntry&) = default;

  // The member's own delivered text message on the server, not deleted: the only rows an edit is taken for.
  bool editable() const {
    return mine && onServer && !deleted && status == ChatEntryStatus::delivered && media.isEmpty();
  }

  QString toString() const;
};

size_t qHash(const ChatEntry& entry, size_t seed = 0);

}  // namespace larkspan
