/*
 * Moves avatar photos to and from cloud storage and turns storage errors into AvatarFailure,
 * keeping the backend's code as debugCode. An upload is checked for type and size, then given a
 * path by avatarPath; that returned path is what remove and downloadUrl take later.
 */
#include "features/profile/data/storage_avatar_repository.h"

#include "core/firebase/storage_download_url_native.h"
#include "features/auth/domain/exception_type_name.h"
#include "features/profile/domain/profile_validation.h"
#include "platform/firebase/storage/storage.h"
#include "platform/state/errors.h"

namespace larkspan {

namespace {

// Keep in step with avatarPath, which throws std::invalid_argument for a type it has no extension
// for.
bool isAvatarType(const QString& contentType) {
  return contentType == QLatin1String("image/jpeg") || contentType == QLatin1String("image/png") ||
         contentType == QLatin1String("image/webp");
}

}  // namespace

StorageAvatarRepository::StorageAvatarRepository(std::shared_ptr<fb::storage::Storage> storage)
    : storage_(std::move(storage)) {}

QCoro::Task<QString> StorageAvatarRepository::upload(QString uid, QString fileId, PickedImage image) {
  if (!isAvatarType(image.contentType))
    throw AvatarFailure(AvatarFailureCode::unsupportedType, image.contentType);
  // A photo of exactly 5,242,880 bytes still passes; one byte more is refused.
  if (image.bytes.size() > kMaxAvatarBytes)
    throw AvatarFailure(AvatarFailureCode::tooLarge);
  const QString path = avatarPath(image.contentType, fileId, uid);
  std::exception_ptr error;
  try {
    fb::storage::SettableMetadata metadata;
    metadata.contentType = image.contentType;
    co_await storage_->ref(path).putData(image.bytes, metadata);
    co_return path;
  } catch (const fb::storage::StorageException& e) {
    throw AvatarFailure(AvatarFailureCode::uploadFailed, e.code());
  } catch (...) {
    error = std::current_exception();
  }
  // Programming errors go on unchanged so they are not mistaken for a failed upload; anything else
  // keeps only its type name.
  if (state::isProgrammingError(error))
    std::rethrow_exception(error);
  throw AvatarFailure(AvatarFailureCode::unknown, exceptionTypeName(error));
}

QCoro::Task<void> StorageAvatarRepository::remove(QString path) {
  try {
    co_await storage_->ref(path).deleteObject();
  } catch (const fb::storage::StorageException& e) {
    // Removing the same path twice therefore succeeds both times.
    if (e.code() != QLatin1String("object-not-found"))
      throw AvatarFailure(AvatarFailureCode::unknown, e.code());
  }
}

QCoro::Task<QString> StorageAvatarRepository::downloadUrl(QString path) {
  try {
    co_return co_await storageDownloadUrl(storage_->ref(path));
  } catch (const fb::storage::StorageException& e) {
    throw AvatarFailure(AvatarFailureCode::unknown, e.code());
  }
}

}  // namespace larkspan
