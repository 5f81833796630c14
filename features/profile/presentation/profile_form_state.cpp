/*
 * Holds the helpers behind the profile forms' state: its text and hash, the photo pick and the
 * wording of a failed save. The coroutines take their inputs by value and return a result, so
 * storing it is left to the caller.
 */
#include "features/profile/presentation/profile_form_state.h"

#include "core/ids/client_id.h"
#include "core/telemetry/telemetry.h"
#include "features/profile/domain/avatar_repository.h"

#include <QHashFunctions>

namespace larkspan {

QString ProfileFormState::toString() const {
  const auto text = [](const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
  };
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  // One arg() call fills all places in a single pass, so a %1 inside a message is not replaced.
  // The photo appears only as its size.
  return QStringLiteral(
             "ProfileFormState(photo: %1, photoFileId: %2, removePhoto: %3, saving: %4, errorMessage: %5)")
      .arg(photo ? QStringLiteral("<%1 bytes>").arg(photo->bytes.size()) : QStringLiteral("null"),
           text(photoFileId), flag(removePhoto), flag(saving), text(errorMessage));
}

size_t qHash(const ProfileFormState& state, size_t seed) {
  // An absent and an empty message hash differently through the last field; an absent and an empty
  // file id hash alike, which is allowed because equality still separates them.
  return qHashMulti(seed, state.photo ? qHash(*state.photo) : 0, state.photoFileId.value_or(QString()),
                    state.removePhoto, state.saving, state.errorMessage.value_or(QString()),
                    state.errorMessage.has_value());
}

QCoro::Task<ProfileFormState> pickProfilePhoto(ProfileFormState state, std::shared_ptr<AvatarPicker> picker,
                                               std::shared_ptr<Telemetry> telemetry) {
  std::exception_ptr unexpected;
  try {
    const std::optional<PickedImage> picked = co_await picker->pick();
    if (!picked)
      co_return state;
    state.photo = *picked;
    state.photoFileId = newClientId();
    state.removePhoto = false;
    state.errorMessage.reset();
    co_return state;
  } catch (const AvatarFailure& failure) {
    // Only the message changes, so a photo picked earlier stays with its id.
    state.errorMessage = failure.message();
    co_return state;
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (telemetry)
    co_await telemetry->recordError(unexpected, QString(), QStringLiteral("pick avatar"));
  state.errorMessage = kProfileFallbackMessage;
  co_return state;
}

QCoro::Task<QString> profileSaveErrorMessage(std::exception_ptr error, QString stack,
                                             std::shared_ptr<Telemetry> telemetry) {
  try {
    // Rethrowing is the way to learn the stored exception's type, so error must not be null. An
    // AvatarFailure returns its message without being recorded.
    std::rethrow_exception(error);
  } catch (const AvatarFailure& failure) {
    co_return failure.message();
  } catch (...) {
  }
  if (telemetry)
    co_await telemetry->recordError(error, stack, QStringLiteral("save profile"));
  co_return kProfileFallbackMessage;
}

ProfileFormState removedPhotoState() {
  return ProfileFormState{.removePhoto = true};
}

}  // namespace larkspan
