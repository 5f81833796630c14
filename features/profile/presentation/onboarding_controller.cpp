/*
 * Creates a member's first profile from a name and the photo held in the form state. The checks
 * run first and return without a wait; then the form is marked as saving, the photo is uploaded
 * and the profile is written. Both outcomes clear the saving flag if the controller is still live,
 * and a failure also leaves a message.
 */
#include "features/profile/presentation/onboarding_controller.h"

#include "core/ids/client_id.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"
#include "features/profile/domain/avatar_repository.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/profile_validation.h"

namespace larkspan {

QCoro::Task<bool> OnboardingController::submit(QString name) {
  const QString normalised = normaliseDisplayName(name);
  const std::optional<AuthUser> user = ref().read(authRepositoryProvider)->currentUser();
  auto telemetry = ref().read(telemetryProvider);
  if (state().saving)
    co_return false;
  if (validateDisplayName(normalised))
    co_return false;
  if (!user) {
    update([](ProfileFormState s) {
      s.errorMessage = kProfileFallbackMessage;
      return s;
    });
    co_return false;
  }
  const std::optional<PickedImage> photo = state().photo;
  // An id already in the state is reused; the new one counts only when the state has none.
  const QString fileId = state().photoFileId.value_or(newClientId());
  update([&photo, &fileId](ProfileFormState s) {
    s.saving = true;
    s.errorMessage.reset();
    // The id is stored only beside a photo, so without one the state holds neither.
    s.photoFileId = photo ? std::optional<QString>(fileId) : std::nullopt;
    return s;
  });
  const auto live = liveness();
  auto avatars = ref().read(avatarRepositoryProvider);
  auto profiles = ref().read(profileRepositoryProvider);
  const QString uid = user->uid;
  std::exception_ptr failure;
  try {
    // Stays empty without a photo, and the profile is then created with no path.
    std::optional<QString> path;
    if (photo)
      path = co_await avatars->upload(uid, fileId, *photo);
    co_await profiles->createProfile(uid, normalised, path);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // The result does not depend on liveness: a profile created after the controller was disposed
    // still returns true, only the state is left alone.
    if (live)
      update([](ProfileFormState s) {
        s.saving = false;
        return s;
      });
    co_return true;
  }
  const QString message = co_await profileSaveErrorMessage(failure, QString(), telemetry);
  if (live)
    update([&message](ProfileFormState s) {
      s.saving = false;
      s.errorMessage = message;
      return s;
    });
  co_return false;
}

const state::NotifierProvider<OnboardingController> onboardingControllerProvider{
    QStringLiteral("onboardingControllerProvider"), {.autoDispose = true}};

}  // namespace larkspan
