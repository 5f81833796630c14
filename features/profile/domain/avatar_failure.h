#pragma once

#include "platform/base/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace larkspan {

enum class AvatarFailureCode { unsupportedType, tooLarge, permissionDenied, uploadFailed, unknown };

// The sentence a screen shows for the code.
QString avatarFailureMessage(AvatarFailureCode code);
// "AvatarFailureCode.tooLarge"
QString avatarFailureCodeText(AvatarFailureCode code);

// What the avatar operations fail with. debugCode is for diagnosis only, never shown: the backend's error
// code, the offending content type, "malformed <type>", or the type of an unexpected exception.
class AvatarFailure : public base::Failure {
 public:
  explicit AvatarFailure(AvatarFailureCode code, std::optional<QString> debugCode = std::nullopt);

  AvatarFailureCode code() const { return code_; }
  const std::optional<QString>& debugCode() const { return debugCode_; }
  QString message() const { return avatarFailureMessage(code_); }
  // "AvatarFailure(code: AvatarFailureCode.tooLarge, debugCode: null)"
  QString toString() const;

  friend bool operator==(const AvatarFailure& a, const AvatarFailure& b) {
    return a.code_ == b.code_ && a.debugCode_ == b.debugCode_;
  }

 private:
  AvatarFailureCode code_;
  std::optional<QString> debugCode_;
};

// The largest photo the avatar accepts, in bytes (5 MiB).
inline constexpr qint64 kMaxAvatarBytes = 5'242'880;

// A photo accepted for upload: JPEG, PNG or WebP by its content, metadata stripped.
struct PickedImage {
  QByteArray bytes;
  QString contentType;

  friend bool operator==(const PickedImage&, const PickedImage&) = default;
};

size_t qHash(const PickedImage& image, size_t seed = 0);

}  // namespace larkspan
