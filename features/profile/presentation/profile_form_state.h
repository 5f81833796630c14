#pragma once

#include "features/profile/domain/avatar_failure.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace larkspan {

class AvatarPicker;
class Telemetry;

// The state of the two profile forms. A picked photo always comes with the file id it will be stored under
// (kept until the form is saved, so a retried save writes the same object) and clears removePhoto.
struct ProfileFormState {
  std::optional<PickedImage> photo;
  std::optional<QString> photoFileId;
  bool removePhoto = false;
  bool saving = false;  // every action of the form is refused meanwhile
  std::optional<QString> errorMessage;

  // "ProfileFormState(photo: <n bytes>, photoFileId: ..., removePhoto: ..., saving: ..., errorMessage: ...)"
  QString toString() const;
  friend bool operator==(const ProfileFormState&, const ProfileFormState&) = default;
};

size_t qHash(const ProfileFormState& state, size_t seed = 0);

// Runs the picker on `state`: cancelled keeps it as it was; a photo gets a new file id and clears the removal
// and the message; a refused file shows its message; anything else is recorded under "pick avatar" and shows
// "Something went wrong. Try again.". Never fails.
QCoro::Task<ProfileFormState> pickProfilePhoto(ProfileFormState state, std::shared_ptr<AvatarPicker> picker,
                                               std::shared_ptr<Telemetry> telemetry);

// The message for a failed save: an AvatarFailure's own, else recorded under "save profile" and
// "Something went wrong. Try again.". Never fails.
QCoro::Task<QString> profileSaveErrorMessage(std::exception_ptr error, QString stack,
                                             std::shared_ptr<Telemetry> telemetry);

// "Remove photo": the initial state with the removal asked.
ProfileFormState removedPhotoState();

inline const QString kProfileFallbackMessage = QStringLiteral("Something went wrong. Try again.");

}  // namespace larkspan
