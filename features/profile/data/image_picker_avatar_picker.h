#pragma once

#include "features/profile/data/photo_picker.h"
#include "features/profile/domain/avatar_repository.h"

#include <memory>

namespace larkspan {

// The avatar photo from the platform picker: at most kMaxAvatarBytes (checked on the file's length before it
// is read, and again on its bytes), JPEG, PNG or WebP by its content whatever its name says, with its
// metadata stripped.
class ImagePickerAvatarPicker final : public AvatarPicker {
 public:
  explicit ImagePickerAvatarPicker(std::shared_ptr<PhotoPicker> picker);

  QCoro::Task<std::optional<PickedImage>> pick() override;

  // The type a file name suggests: "jpg"/"jpeg", "png", "webp" after the last "." (any case); else none.
  static std::optional<QString> contentTypeForFileName(const QString& name);

 private:
  std::shared_ptr<PhotoPicker> picker_;
};

}  // namespace larkspan
