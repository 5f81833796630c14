#pragma once

#include "features/chat/domain/pending_chat_operation.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace larkspan {

using OutboxRows = QList<PendingChatOperation>;

// The local store of every queued chat and post write and the bytes of media waiting for upload. A scope is
// a (project id, uid) pair; nothing outside the given scope is read or changed unless said. Every operation
// completes later on the calling (UI) thread; store errors fail the task.
class OutboxStore {
 public:
  virtual ~OutboxStore() = default;

  // The scope's rows by sequence: the current list at once, then a new list after every committed change.
  virtual state::Stream<OutboxRows> watch(QString projectId, QString uid) = 0;
  virtual QCoro::Task<OutboxRows> read(QString projectId, QString uid) = 0;
  // Adds a queued row; an equal operation under the same id is kept once; a different one fails with
  // ChatFailure::savedRequestIdUsed().
  virtual QCoro::Task<void> enqueue(ChatOperation operation, QDateTime now) = 0;
  // Enqueue of every operation in order, with the bytes (by media id) of their upload items, in one
  // transaction: all of it is stored, or none.
  virtual QCoro::Task<void> enqueueBatch(QList<ChatOperation> operations, QMap<QString, QByteArray> bytes,
                                         QDateTime now) = 0;
  // Leases the first deliverable row of each circle's head, first in sequence, to owner for 45 seconds.
  virtual QCoro::Task<std::optional<PendingChatOperation>> claim(QString projectId, QString uid,
                                                                 QString owner, QDateTime now) = 0;
  // Removes a row that owner still holds, with its kept bytes; nothing when the lease was lost.
  virtual QCoro::Task<void> acknowledge(qint64 sequence, QString owner) = 0;
  // Records a failure of a row owner still holds: queued with the retry time, or failed without one.
  virtual QCoro::Task<void> fail(qint64 sequence, QString owner, QString failureCode,
                                 std::optional<QDateTime> retryAt) = 0;
  // Extends the lease of every row owner holds, in any scope, to now + 45 seconds, so a delivery that runs
  // longer than one lease (a large upload) is not leased again meanwhile. Not told to watchers: only the
  // lease end changes.
  virtual QCoro::Task<void> renew(QString owner, QDateTime now) = 0;
  // Returns every row owner holds, in any scope, to queued.
  virtual QCoro::Task<void> release(QString owner) = 0;
  // A failed row back to queued with no attempts.
  virtual QCoro::Task<void> retry(QString projectId, QString uid, qint64 sequence) = 0;
  virtual QCoro::Task<void> discardMessage(QString projectId, QString uid, QString circleId,
                                           QString messageId) = 0;
  virtual QCoro::Task<void> keepBytes(QString projectId, QString uid, QString mediaId, QByteArray bytes) = 0;
  virtual QCoro::Task<std::optional<QByteArray>> readBytes(QString projectId, QString uid,
                                                           QString mediaId) = 0;
  virtual QCoro::Task<void> dropBytes(QString projectId, QString uid, QString mediaId) = 0;
  virtual QCoro::Task<void> purgeAccount(QString projectId, QString uid) = 0;
};

}  // namespace larkspan
