/*
 * Chat tests run against these doubles without a network or a database. The test pushes messages
 * into the live list, queues older pages and moves outbox rows by hand, while the code under test
 * sees ordinary streams and tasks. Outbox changes made through the store's methods end in a signal
 * that makes each watcher read its account's rows again. Code that edits the public rows directly
 * has to send that signal itself, or watchers keep showing the old rows.
 */
#pragma once

// In-memory stand-ins for the chat's backend: a repository whose live list and older pages the test feeds,
// an outbox store whose batch store can be made to fail, a media repository that records discards, and a
// telemetry sink that counts events.
#include "core/telemetry/telemetry.h"
#include "features/chat/domain/chat_failure.h"
#include "features/chat/domain/chat_repository.h"
#include "features/chat/domain/media_repository.h"
#include "features/chat/domain/outbox_store.h"
#include "platform/state/stream_controller.h"

#include <qcoro/qcorotimer.h>

namespace larkspan {

class ScriptedRepository final : public ChatRepository {
 public:
  QCoro::Task<void> apply(ChatOperation) override { co_return; }
  QCoro::Task<void> upload(ChatOperation, std::optional<QByteArray>) override { co_return; }
  state::Stream<UploadProgress> uploadProgress() override { return state::Stream<UploadProgress>::never(); }
  state::Stream<QList<ChatMessage>> watchLatest(QString) override { return latest.stream(); }
  // Each call uses up one queued page. A queued empty page is a normal answer with no messages,
  // whereas an empty queue fails as if offline. The queue is checked after the optional 5 ms
  // pause, so a page added during the pause is still served.
  QCoro::Task<QList<ChatMessage>> loadBefore(QString, MessageCursor before) override {
    cursors << before;
    if (slow)
      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (pages.isEmpty())
      throw ChatFailure::waitingForConnection();
    co_return pages.takeFirst();
  }
  // An id mapped to nullopt answers at once that there is no message; an id missing from the map
  // never answers, which leaves the caller waiting.
  state::Stream<std::optional<ChatMessage>> watchMessage(QString, QString messageId) override {
    if (quoted.contains(messageId))
      return state::Stream<std::optional<ChatMessage>>::just(quoted.value(messageId));
    return state::Stream<std::optional<ChatMessage>>::never();
  }
  QCoro::Task<void> markRead(QString circleId) override {
    marks << circleId;
    if (failMarks)
      throw ChatFailure::waitingForConnection();
    co_return;
  }

  state::StreamController<QList<ChatMessage>> latest;
  QList<QList<ChatMessage>> pages;
  QList<MessageCursor> cursors;
  QMap<QString, std::optional<ChatMessage>> quoted;  // what watchMessage answers, by id
  QStringList marks;
  bool failMarks = false;
  bool slow = false;
};

// An outbox in memory whose batch store can be made to fail.
class ScriptedStore final : public OutboxStore {
 public:
  // A listener first gets the current rows, then a fresh snapshot after each signal. The lambdas
  // hold a plain pointer to the store, so the store must outlive its subscriptions. The inner
  // subscription is shared so that the returned one can cancel it later.
  state::Stream<OutboxRows> watch(QString, QString uid) override {
    return state::Stream<OutboxRows>([this, uid](state::StreamObserver<OutboxRows> observer) {
      if (observer.onData)
        observer.onData(rowsOf(uid));
      auto subscription = std::make_shared<state::StreamSubscription>(
          changes.stream().listen({.onData = [observer, uid, this](int) {
            if (observer.onData)
              observer.onData(rowsOf(uid));
          }}));
      return state::StreamSubscription([subscription] { subscription->cancel(); });
    });
  }
  // The delivery worker finds nothing to claim or schedule; the test moves rows itself.
  QCoro::Task<OutboxRows> read(QString, QString) override { co_return {}; }
  // Goes through enqueueBatch, so a single operation obeys the same failing switch and the same
  // numbering.
  QCoro::Task<void> enqueue(ChatOperation op, QDateTime now) override {
    QList<ChatOperation> one{std::move(op)};
    QMap<QString, QByteArray> none;
    co_await enqueueBatch(std::move(one), std::move(none), std::move(now));
  }
  QCoro::Task<void> enqueueBatch(QList<ChatOperation> ops, QMap<QString, QByteArray> kept,
                                 QDateTime now) override {
    // Checked before anything is stored, so a failed batch leaves no rows, no bytes and no signal
    // behind.
    if (failing)
      throw ChatFailure::couldNotSendYet();
    // The number rises before it is used: the first batch of two gets 1 and 2, the next row gets
    // 3. Numbers are shared by all accounts and are not reused after a row is removed.
    for (ChatOperation& op : ops)
      rows << PendingChatOperation{.sequence = ++sequence, .operation = std::move(op), .enqueuedAt = now};
    for (auto it = kept.begin(); it != kept.end(); ++it)
      bytes.insert(it.key(), it.value());
    changed();
    co_return;
  }
  QCoro::Task<std::optional<PendingChatOperation>> claim(QString, QString, QString, QDateTime) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> acknowledge(qint64, QString) override { co_return; }
  QCoro::Task<void> fail(qint64, QString, QString, std::optional<QDateTime>) override { co_return; }
  QCoro::Task<void> renew(QString, QDateTime) override { co_return; }
  QCoro::Task<void> release(QString) override { co_return; }
  // The sequence is noted and watchers are signalled even when no row matches, so an entry in
  // retried shows that a retry was asked for, not that a row was requeued.
  QCoro::Task<void> retry(QString, QString uid, qint64 seq) override {
    for (auto& row : rows)
      if (row.sequence == seq && row.operation.uid == uid)
        row.status = OutboxStatus::queued;
    retried << seq;
    changed();
    co_return;
  }
  // Removes every row of the message that belongs to this account, since one message can have
  // several operations. Bytes kept for its media stay in the map.
  QCoro::Task<void> discardMessage(QString, QString uid, QString, QString messageId) override {
    rows.removeIf([&](const PendingChatOperation& r) {
      return r.operation.uid == uid && r.operation.messageId == messageId;
    });
    changed();
    co_return;
  }
  QCoro::Task<void> keepBytes(QString, QString, QString mediaId, QByteArray b) override {
    bytes.insert(mediaId, b);
    co_return;
  }
  QCoro::Task<std::optional<QByteArray>> readBytes(QString, QString, QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> dropBytes(QString, QString, QString) override { co_return; }
  QCoro::Task<void> purgeAccount(QString, QString) override { co_return; }

  // The worker delivered the row: it leaves the outbox.
  void deliver(const QString& operationId) {
    rows.removeIf([&](const PendingChatOperation& r) { return r.operation.operationId == operationId; });
    changed();
  }
  // The index counts through rows across all accounts, not through the filtered list a watcher
  // receives, and it must be in range.
  void setStatus(int index, OutboxStatus status) {
    rows[index].status = status;
    changed();
  }
  // The number sent carries no meaning; listeners ignore it and read the rows again.
  void changed() { changes.add(0); }
  OutboxRows rowsOf(const QString& uid) const {
    OutboxRows mine;
    for (const auto& row : rows)
      if (row.operation.uid == uid)
        mine << row;
    return mine;
  }

  OutboxRows rows;
  QMap<QString, QByteArray> bytes;
  QList<qint64> retried;
  qint64 sequence = 0;
  bool failing = false;
  state::StreamController<int> changes;
};

class RecordingMediaRepository final : public MediaRepository {
 public:
  QCoro::Task<QString> urlOf(QString) override { co_return QString(); }
  state::Stream<MessageMedia> watchMessageMedia(QString, QString) override {
    return state::Stream<MessageMedia>::never();
  }
  state::Stream<std::vector<MediaItem>> watchGallery(QString) override {
    return state::Stream<std::vector<MediaItem>>::never();
  }
  QCoro::Task<std::vector<MediaItem>> loadGallery(QString, GalleryCursor) override { co_return {}; }
  // For circle "c", message "m" and media "a" and "b" the entry reads "c/m:a,b". It is written
  // before the throw, so the test can see the request although the task fails.
  QCoro::Task<void> discard(QString circleId, QString messageId, QStringList mediaIds) override {
    calls << circleId + "/" + messageId + ":" + mediaIds.join(",");
    throw ChatFailure::waitingForConnection();  // ignored by the chat
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of being stored in the task and rethrown to whoever awaits it.
    co_return;
  }
  QStringList calls;
};

class CountingTelemetry final : public Telemetry {
 public:
  QCoro::Task<void> logEvent(QString name, QVariantMap parameters) override {
    // An event without a "kind" parameter is logged as its name followed by a bare colon.
    events << name + ":" + parameters.value("kind").toString();
    co_return;
  }
  QCoro::Task<void> recordError(std::exception_ptr, QString, QString) override { co_return; }
  QStringList events;
};

}  // namespace larkspan
