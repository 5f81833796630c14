#pragma once

#include "features/profile/domain/avatar_failure.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace larkspan {

// Profile photos in storage, under avatarPath. Fails only with AvatarFailure (or a programming error).
class AvatarRepository {
 public:
  virtual ~AvatarRepository() = default;

  // Stores the photo and returns its storage path; the same file id writes the same object again.
  virtual QCoro::Task<QString> upload(QString uid, QString fileId, PickedImage image) = 0;
  // An object that is already gone counts as deleted.
  virtual QCoro::Task<void> remove(QString path) = 0;
  virtual QCoro::Task<QString> downloadUrl(QString path) = 0;
};

// The photo the member picks from their pictures: none when they cancel.
class AvatarPicker {
 public:
  virtual ~AvatarPicker() = default;
  virtual QCoro::Task<std::optional<PickedImage>> pick() = 0;
};

}  // namespace larkspan
