/*
 * Wires the profile feature together: repositories over Firebase, the photo picker, the signed-in
 * member's profile, and the two steps that turn a photo path into an address and an address into
 * bytes. The repositories are created from watched providers, so they are made anew when the
 * Firebase objects change. The two photo steps are families, keyed by path and by address.
 */
#include "features/profile/domain/profile_providers.h"

#include "core/firebase/firebase_providers.h"
#include "features/auth/domain/auth_providers.h"
#include "features/profile/data/avatar_image_fetch.h"
#include "features/profile/data/firestore_profile_repository.h"
#include "features/profile/data/image_picker_avatar_picker.h"
#include "features/profile/data/storage_avatar_repository.h"
#include "platform/state/errors.h"

namespace larkspan {

// Gives the wait before the next try, or nothing to stop. A programming error is not retried;
// other errors follow the standard policy for as long as it gives a delay.
std::optional<std::chrono::milliseconds> retryAvatarUrl(int retryCount, const std::exception_ptr& error) {
  if (state::isProgrammingError(error))
    return std::nullopt;
  if (auto delay = state::RetryPolicy::standard().delayFor(retryCount, error))
    return delay;
  // Once the standard policy gives up, the tries go on at one a minute, so a photo can still
  // appear after a long outage.
  return std::chrono::seconds(60);
}

const state::Provider<std::shared_ptr<ProfileRepository>> profileRepositoryProvider{
    "profileRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<ProfileRepository> {
      return std::make_shared<FirestoreProfileRepository>(ref.watch(firebaseFirestoreProvider));
    }};

const state::Provider<std::shared_ptr<AvatarRepository>> avatarRepositoryProvider{
    "avatarRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AvatarRepository> {
      return std::make_shared<StorageAvatarRepository>(ref.watch(firebaseStorageProvider));
    }};

const state::Provider<std::shared_ptr<AvatarPicker>> avatarPickerProvider{
    "avatarPickerProvider", [](state::Ref) -> std::shared_ptr<AvatarPicker> {
      return std::make_shared<ImagePickerAvatarPicker>(std::make_shared<FileDialogPhotoPicker>());
    }};

const state::StreamProvider<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", [](state::Ref ref) {
      return signedInRecord<Profile>(ref, [&ref](const QString& uid) {
        return ref.watch(profileRepositoryProvider)->watchProfile(uid);
      });
    }};

// Not disposed when unused, so a loaded address is there for the next avatar with the same path.
const state::FutureProviderFamily<QString, QString> avatarUrlProvider{
    "avatarUrlProvider",
    [](state::Ref ref, QString path) -> QCoro::Task<QString> {
      auto repository = ref.watch(avatarRepositoryProvider);
      co_return co_await repository->downloadUrl(path);
    },
    {.autoDispose = false, .retry = state::RetryPolicy::custom(retryAvatarUrl)}};

// Disposed when no longer listened to, which lets go of the picture bytes, unlike the short
// addresses above.
const state::FutureProviderFamily<QString, QByteArray> avatarImageProvider{
    "avatarImageProvider",
    [](state::Ref ref, QString address) -> QCoro::Task<QByteArray> {
      // Read, not watched, so a change of the client alone does not fetch the picture again.
      auto network = ref.read(httpClientProvider);
      const QUrl url(address);
      QByteArray bytes = co_await fetchAvatarImage(network, url);
      co_return bytes;
    },
    {.autoDispose = true}};

}  // namespace larkspan
