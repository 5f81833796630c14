#pragma once

#include "features/chat/data/windows_storage_upload.h"
#include "features/chat/domain/chat_failure.h"
#include "features/chat/domain/chat_repository.h"
#include "platform/base/clock.h"
#include "platform/state/stream_controller.h"

#include <QDateTime>

#include <exception>
#include <functional>
#include <memory>

namespace fb::firestore {
class Firestore;
}

namespace larkspan {

class WindowsFunctions;

// The ChatFailure of any error: itself for a ChatFailure; by the backend's code for an error of the backend
// client (no access, network, or unknown); unknown for anything else.
ChatFailure chatFailureFor(std::exception_ptr error);

// The chat's backend, write side: applies a create, edit or delete with its operation record in one
// transaction (storing an encrypted text's key first), and stores media originals through the resumable
// upload. The signed-in uid is asked at each call. UI thread.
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
  };

  explicit FirebaseChatRepository(Setup setup);
  ~FirebaseChatRepository() override;

  QCoro::Task<void> apply(ChatOperation operation) override;
  QCoro::Task<void> upload(ChatOperation operation, std::optional<QByteArray> bytes) override;
  state::Stream<UploadProgress> uploadProgress() override;

  // The account check: the signed-in uid and the project are the operation's.
  void checkAccount(const ChatOperation& operation) const;
  static bool malformed(const ChatOperation& operation);
  // The object's metadata: content type, a named attachment disposition for files, senderId and fileName.
  static StorageObjectMetadata metadataFor(const ChatOperation& operation);

 private:
  // Emits a copy of the map, at most once per 200 ms unless `now` says at once.
  void tell(bool now = false);

  Setup setup_;
  UploadProgress progress_;
  state::StreamController<UploadProgress> progressStream_;
  QDateTime lastTold_ = QDateTime::fromSecsSinceEpoch(0);
};

}  // namespace larkspan
