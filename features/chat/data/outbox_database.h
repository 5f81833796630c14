#pragma once

#include "features/chat/data/message_key_protection.h"
#include "features/chat/data/outbox_connection.h"
#include "features/chat/domain/outbox_store.h"
#include "platform/base/liveness.h"

#include <functional>
#include <memory>
#include <vector>

namespace larkspan {

// "<application-support folder>/larkspan_outbox.sqlite".
QString outboxDatabasePath();
// The connection over the file at `path` with the outbox schema (version 2; a version 1 file gets the
// upload_bytes table on opening).
std::shared_ptr<OutboxConnection> openOutboxConnection(const QString& path);

// The outbox store on SQLite. Every operation is one job (one transaction where it writes) on the
// connection's worker; watchers hear of a change of chat_operations after its transaction committed.
//
// Keys at rest: a payload's "encryptionKey" is stored protected, and the plain text of an encrypted operation
// is not stored at all: it is opened again from the ciphertext when the row is read. A stored key of exactly
// 32 bytes (an older file) is used as it is; one that cannot be unprotected reads as absent, so the row's
// delivery fails as invalid.
//
// UI thread; the connection's worker does the statements.
class OutboxDatabase final : public OutboxStore {
 public:
  using ProtectionSource = std::function<QCoro::Task<std::shared_ptr<const MessageKeyProtection>>()>;

  static constexpr int kLeaseSeconds = 45;

  OutboxDatabase(std::shared_ptr<OutboxConnection> connection, ProtectionSource protection);
  ~OutboxDatabase() override;

  state::Stream<OutboxRows> watch(QString projectId, QString uid) override;
  QCoro::Task<OutboxRows> read(QString projectId, QString uid) override;
  QCoro::Task<void> enqueue(ChatOperation operation, QDateTime now) override;
  QCoro::Task<void> enqueueBatch(QList<ChatOperation> operations, QMap<QString, QByteArray> bytes,
                                 QDateTime now) override;
  QCoro::Task<std::optional<PendingChatOperation>> claim(QString projectId, QString uid, QString owner,
                                                         QDateTime now) override;
  QCoro::Task<void> acknowledge(qint64 sequence, QString owner) override;
  QCoro::Task<void> fail(qint64 sequence, QString owner, QString failureCode,
                         std::optional<QDateTime> retryAt) override;
  QCoro::Task<void> renew(QString owner, QDateTime now) override;
  QCoro::Task<void> release(QString owner) override;
  QCoro::Task<void> retry(QString projectId, QString uid, qint64 sequence) override;
  QCoro::Task<void> discardMessage(QString projectId, QString uid, QString circleId,
                                   QString messageId) override;
  QCoro::Task<void> keepBytes(QString projectId, QString uid, QString mediaId, QByteArray bytes) override;
  QCoro::Task<std::optional<QByteArray>> readBytes(QString projectId, QString uid, QString mediaId) override;
  QCoro::Task<void> dropBytes(QString projectId, QString uid, QString mediaId) override;
  QCoro::Task<void> purgeAccount(QString projectId, QString uid) override;

 private:
  struct Watcher;

  QCoro::Task<std::shared_ptr<const MessageKeyProtection>> protection();
  // Runs a write of chat_operations, then tells the watchers.
  QCoro::Task<void> write(std::function<void(sqlite3*)> work);
  void changed();
  QCoro::Task<void> refresh(std::shared_ptr<Watcher> watcher);

  std::shared_ptr<OutboxConnection> connection_;
  ProtectionSource protectionSource_;
  std::shared_ptr<const MessageKeyProtection> protection_;
  std::vector<std::shared_ptr<Watcher>> watchers_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
