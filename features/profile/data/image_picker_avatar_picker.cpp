/*
 * Turns a picked file into avatar bytes that are ready to store. pick() checks the size,
 * identifies the type from the content and strips metadata; picker errors and refused files are
 * reported as AvatarFailure.
 */
#include "features/profile/data/image_picker_avatar_picker.h"

#include "core/media/image_metadata.h"

namespace larkspan {

ImagePickerAvatarPicker::ImagePickerAvatarPicker(std::shared_ptr<PhotoPicker> picker)
    : picker_(std::move(picker)) {}

// "photo.JPG" gives "image/jpeg"; a name without a dot, or ending in one, gives none.
std::optional<QString> ImagePickerAvatarPicker::contentTypeForFileName(const QString& name) {
  const int dot = name.lastIndexOf('.');
  if (dot < 0)
    return std::nullopt;
  const QString extension = name.mid(dot + 1).toLower();
  if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
    return QStringLiteral("image/jpeg");
  if (extension == QLatin1String("png"))
    return QStringLiteral("image/png");
  if (extension == QLatin1String("webp"))
    return QStringLiteral("image/webp");
  return std::nullopt;
}

QCoro::Task<std::optional<PickedImage>> ImagePickerAvatarPicker::pick() {
  std::optional<PickedFile> file;
  try {
    file = co_await picker_->pickImage(1024, 1024);
  } catch (const PhotoPickerException& e) {
    const bool denied = e.code() == QLatin1String("photo_access_denied");
    throw AvatarFailure(denied ? AvatarFailureCode::permissionDenied : AvatarFailureCode::unknown, e.code());
  }
  // No file means nothing was picked, which is a normal result and not a failure.
  if (!file)
    co_return std::nullopt;
  // Tested before reading, so an oversized file is not loaded into memory; the second test covers
  // a file that grew in between.
  if (file->length() > kMaxAvatarBytes)
    throw AvatarFailure(AvatarFailureCode::tooLarge);
  const QByteArray bytes = file->read();
  if (bytes.size() > kMaxAvatarBytes)
    throw AvatarFailure(AvatarFailureCode::tooLarge);
  // The bytes decide; the name and the reported type only name a refused file.
  if (const auto sniffed = sniffImageContentType(bytes)) {
    try {
      // Recognised content can still be malformed, which shows only when its metadata is stripped.
      co_return PickedImage{stripImageMetadata(bytes, *sniffed), *sniffed};
    } catch (const ImageFormatFailure&) {
      throw AvatarFailure(AvatarFailureCode::unsupportedType, QStringLiteral("malformed ") + *sniffed);
    }
  }
  std::optional<QString> named = file->mimeType;
  if (!named)
    named = contentTypeForFileName(file->name);
  if (!named)
    named = contentTypeForFileName(file->path);
  throw AvatarFailure(AvatarFailureCode::unsupportedType, named);
}

}  // namespace larkspan
