/*
 * Turns avatar failure codes into the sentence a member reads and a diagnostic text, and builds
 * AvatarFailure from both. The code alone picks the sentence, so debugCode reaches only the
 * diagnostic text.
 */
#include "features/profile/domain/avatar_failure.h"

#include <QHash>

namespace larkspan {

QString avatarFailureMessage(AvatarFailureCode code) {
  switch (code) {
    case AvatarFailureCode::unsupportedType:
      return QStringLiteral("Choose a JPEG, PNG or WebP photo.");
    case AvatarFailureCode::tooLarge:
      return QStringLiteral("That photo is too large. Choose one under 5 MB.");
    case AvatarFailureCode::permissionDenied:
      return QStringLiteral("Larkspan can't open your photos. Allow access in your device settings.");
    case AvatarFailureCode::uploadFailed:
      return QStringLiteral("Your photo didn't upload. Try again.");
    case AvatarFailureCode::unknown:
      break;
  }
  return QStringLiteral("Something went wrong. Try again.");
}

QString avatarFailureCodeText(AvatarFailureCode code) {
  // Indexed by the enum's numeric value, so the names must keep the order of AvatarFailureCode:
  // tooLarge is 1 and reads kNames[1].
  static const char* const kNames[] = {"unsupportedType", "tooLarge", "permissionDenied", "uploadFailed",
                                       "unknown"};
  return QStringLiteral("AvatarFailureCode.") + QString::fromLatin1(kNames[static_cast<int>(code)]);
}

namespace {

// Both values go into one arg call, so a %1 inside debugCode is not taken for a placeholder.
QString describe(AvatarFailureCode code, const std::optional<QString>& debugCode) {
  return QStringLiteral("AvatarFailure(code: %1, debugCode: %2)")
      .arg(avatarFailureCodeText(code), debugCode.value_or(QStringLiteral("null")));
}

}  // namespace

// The base is initialised first, so describe reads debugCode before it is moved from.
AvatarFailure::AvatarFailure(AvatarFailureCode code, std::optional<QString> debugCode)
    : base::Failure(avatarFailureMessage(code), describe(code, debugCode)),
      code_(code),
      debugCode_(std::move(debugCode)) {}

QString AvatarFailure::toString() const {
  return describe(code_, debugCode_);
}

size_t qHash(const PickedImage& image, size_t seed) {
  return qHashMulti(seed, image.bytes, image.contentType);
}

}  // namespace larkspan
