#pragma once

#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/chat_operation.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace larkspan {

// Fraction (0 to 1) of each running upload, by media id.
using UploadProgress = QMap<QString, double>;

// The page size of the live newest messages and of each older page.
inline constexpr int kChatPageSize = 50;

// The chat's backend: the delivery worker's writes and the chat's reads. UI thread only; write failures are
// ChatFailure.
class ChatRepository {
 public:
  virtual ~ChatRepository() = default;

  // The circle's newest kChatPageSize messages, newest first, on every change of the result (its metadata
  // included). A document that does not read is left out of the list (and recorded); query failures are the
  // stream's errors.
  virtual state::Stream<QList<ChatMessage>> watchLatest(QString circleId) = 0;
  // At most kChatPageSize messages after `before` in history order, newest first, read once.
  virtual QCoro::Task<QList<ChatMessage>> loadBefore(QString circleId, MessageCursor before) = 0;
  // One message, or none while it does not exist or its creation time is still pending; changes of
  // metadata alone do not report.
  virtual state::Stream<std::optional<ChatMessage>> watchMessage(QString circleId, QString messageId) = 0;
  // Sets the member's read mark on the circle to the server's time. Nothing when nobody is signed in, the
  // account changed meanwhile or the member document does not exist; other failures are ChatFailure.
  virtual QCoro::Task<void> markRead(QString circleId) = 0;

  // Writes one create, edit or delete with its operation record; completes when the write is in the backend
  // or was there already.
  virtual QCoro::Task<void> apply(ChatOperation operation) = 0;
  // Stores one media original, from the kept bytes or else from the item's file; completes when it is
  // stored (or was already).
  virtual QCoro::Task<void> upload(ChatOperation operation, std::optional<QByteArray> bytes) = 0;
  // Copies of the progress map, at most every 200 ms plus one when an upload ends.
  virtual state::Stream<UploadProgress> uploadProgress() = 0;
};

}  // namespace larkspan
