/*
 * Saves an edited profile in one coroutine: it checks the form, marks it as saving, writes the
 * photo and the document, then removes the photo that was replaced. The inputs are read from the
 * state before the first wait, so the whole save works on one fixed set of values. A failed write
 * leaves the picked photo and its file id in the state for another try, while success resets the
 * form.
 */
#include "features/profile/presentation/edit_profile_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/profile/domain/avatar_repository.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/profile_validation.h"

namespace larkspan {

QCoro::Task<bool> EditProfileController::save(QString name, QString bio) {
  const auto current = ref().read(currentProfileProvider);
  const std::optional<Profile>* latest = current.value();
  auto telemetry = ref().read(telemetryProvider);
  const QString normalisedName = normaliseDisplayName(name);
  const std::optional<QString> normalisedBio = normaliseBio(bio);
  if (state().saving)
    co_return false;
  if (validateDisplayName(normalisedName) || validateBio(normalisedBio))
    co_return false;
  // A null pointer means there is no value at hand, an empty optional that there is no profile;
  // either way there is no uid to save under.
  if (!latest || !*latest) {
    update([](ProfileFormState s) {
      s.errorMessage = kProfileFallbackMessage;
      return s;
    });
    co_return false;
  }
  const Profile profile = **latest;
  const std::optional<PickedImage> photo = state().photo;
  const std::optional<QString> fileId = state().photoFileId;
  update([](ProfileFormState s) {
    s.saving = true;
    s.errorMessage.reset();
    return s;
  });
  // Taken before the first wait, so that the steps after it can tell whether the state may still
  // be set.
  const auto live = liveness();
  auto avatars = ref().read(avatarRepositoryProvider);
  auto profiles = ref().read(profileRepositoryProvider);
  const std::optional<QString> oldPath = profile.photoPath;
  std::optional<QString> newPath = state().removePhoto ? std::nullopt : oldPath;
  // Kept for later because C++ allows no co_await inside a catch block.
  std::exception_ptr failure;
  try {
    if (photo && fileId)
      newPath = co_await avatars->upload(profile.uid, *fileId, *photo);
    co_await profiles->updateProfile(profile.uid, normalisedName, newPath, normalisedBio);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString message = co_await profileSaveErrorMessage(failure, QString(), telemetry);
    if (live)
      update([&message](ProfileFormState s) {
        s.saving = false;
        s.errorMessage = message;
        return s;
      });
    co_return false;
  }
  // With old path A, a removal gives no new path and an upload may give B, so A is deleted; an
  // untouched photo gives A again and stays.
  if (oldPath && oldPath != newPath) {
    std::exception_ptr deleteFailure;
    try {
      co_await avatars->remove(*oldPath);
    } catch (...) {
      deleteFailure = std::current_exception();
    }
    if (deleteFailure)
      co_await telemetry->recordError(deleteFailure, QString(), QStringLiteral("delete replaced avatar"));
  }
  if (live)
    setState(ProfileFormState{});
  co_return true;
}

const state::NotifierProvider<EditProfileController> editProfileControllerProvider{
    QStringLiteral("editProfileControllerProvider"), {.autoDispose = true}};

}  // namespace larkspan
