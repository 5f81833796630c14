#pragma once

#include "features/chat/data/windows_storage_upload.h"
#include "features/chat/domain/chat_failure.h"
#include "features/chat/domain/chat_repository.h"
#include "platform/base/clock.h"
#include "platform/base/liveness.h"
#include "platform/state/stream_controller.h"

#include <QDateTime>
#include <QHash>

#include <exception>
#include <functional>
#include <memory>

namespace fb::firestore {
class Firestore;
class DocumentSnapshot;
class QuerySnapshot;
class CollectionReference;
class Query;
class Timestamp;
}  // namespace fb::firestore

namespace larkspan {

class WindowsFunctions;

// The ChatFailure of any error: itself for a ChatFailure; by the backend's code for an error of the backend
// client (no access, network, or unknown); unknown for anything else.
ChatFailure chatFailureFor(std::exception_ptr error);

// The chat's backend. Writes: applies a create, edit or delete with its operation record in one transaction
// (storing an encrypted text's key first), and stores media originals through the resumable upload. Reads:
// the circle's messages in history order with their texts decrypted, each message key read at most once per
// account, message and key id while the repository lives; and the member's read mark. The signed-in uid is
// asked at each call. UI thread.
class FirebaseChatRepository final : public ChatRepository {
 public:
  struct Setup {
    std::shared_ptr<fb::firestore::Firestore> firestore;
    std::shared_ptr<WindowsFunctions> functions;  // may be absent
    QString projectId;
    QString bucket;
    std::function<std::optional<QString>()> signedInUid;
    // An uploader for one upload or check; senderUid is the uid the token source must still see.
    std::function<std::shared_ptr<WindowsStorageUpload>(std::optional<QString> senderUid)> uploader;
    const base::Clock* clock = &base::systemClock();
    // Told of every message document that does not read; the document is left out of its list. Logs when
    // empty.
    std::function<void(QString path, std::exception_ptr error)> unreadable;
  };

  explicit FirebaseChatRepository(Setup setup);
  ~FirebaseChatRepository() override;

  QCoro::Task<void> apply(ChatOperation operation) override;
  QCoro::Task<void> upload(ChatOperation operation, std::optional<QByteArray> bytes) override;
  state::Stream<UploadProgress> uploadProgress() override;
  state::Stream<QList<ChatMessage>> watchLatest(QString circleId) override;
  QCoro::Task<QList<ChatMessage>> loadBefore(QString circleId, MessageCursor before) override;
  state::Stream<std::optional<ChatMessage>> watchMessage(QString circleId, QString messageId) override;
  QCoro::Task<void> markRead(QString circleId) override;

  // The account check: the signed-in uid and the project are the operation's.
  void checkAccount(const ChatOperation& operation) const;
  static bool malformed(const ChatOperation& operation);
  // The object's metadata: content type, a named attachment disposition for files, senderId and fileName.
  static StorageObjectMetadata metadataFor(const ChatOperation& operation);

 private:
  fb::firestore::CollectionReference messages(const QString& circleId) const;
  fb::firestore::Query history(const QString& circleId) const;
  // One result to its messages in order: documents whose creation time is still pending are left out,
  // unreadable ones left out and told. One document after the other, so their key reads run in sequence.
  QCoro::Task<QList<ChatMessage>> parse(QString circleId, fb::firestore::QuerySnapshot result);
  QCoro::Task<ChatMessage> parseMessage(QString circleId, fb::firestore::DocumentSnapshot document,
                                        fb::firestore::Timestamp createdAt);
  QCoro::Task<QString> decrypt(QString circleId, fb::firestore::DocumentSnapshot document);
  struct Reports;
  // The query's live reports, each parsed after the one before.
  state::Stream<QList<ChatMessage>> parsedReports(QString circleId, fb::firestore::Query query,
                                                  bool metadata);
  QCoro::Task<void> drain(std::shared_ptr<Reports> reports, QString circleId, base::Liveness live);

  // Emits a copy of the map, at most once per 200 ms unless `now` says at once.
  void tell(bool now = false);

  Setup setup_;
  UploadProgress progress_;
  state::StreamController<UploadProgress> progressStream_;
  QDateTime lastTold_ = QDateTime::fromSecsSinceEpoch(0);
  QHash<QString, QString> keys_;  // "uid/circle/message/keyId" to the Base64 key
  base::Lifetime lifetime_;
};

}  // namespace larkspan
