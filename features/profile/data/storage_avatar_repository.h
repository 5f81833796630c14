#pragma once

#include "features/profile/domain/avatar_repository.h"

#include <memory>

namespace fb::storage {
class Storage;
}

namespace larkspan {

// Profile photos in the storage bucket.
class StorageAvatarRepository final : public AvatarRepository {
 public:
  explicit StorageAvatarRepository(std::shared_ptr<fb::storage::Storage> storage);

  // Refuses a content type other than JPEG, PNG and WebP and more than kMaxAvatarBytes before sending.
  QCoro::Task<QString> upload(QString uid, QString fileId, PickedImage image) override;
  QCoro::Task<void> remove(QString path) override;
  QCoro::Task<QString> downloadUrl(QString path) override;

 private:
  std::shared_ptr<fb::storage::Storage> storage_;
};

}  // namespace larkspan
