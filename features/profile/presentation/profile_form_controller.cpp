/*
 * Runs the forms' photo actions, each of which replaces the whole state.
 */
#include "features/profile/presentation/profile_form_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/profile/domain/profile_providers.h"

namespace larkspan {

QCoro::Task<void> ProfileFormController::pickPhoto() {
  if (state().saving)
    co_return;
  // Taken before the wait, since the controller may be disposed while the picker is open.
  const auto live = liveness();
  auto picker = ref().read(avatarPickerProvider);
  auto telemetry = ref().read(telemetryProvider);
  const ProfileFormState next = co_await pickProfilePhoto(state(), picker, telemetry);
  if (live)
    setState(next);
}

void ProfileFormController::removePhoto() {
  if (!state().saving)
    setState(removedPhotoState());
}

}  // namespace larkspan
