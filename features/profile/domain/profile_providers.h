#pragma once

#include "features/profile/domain/avatar_repository.h"
#include "features/profile/domain/profile.h"
#include "features/profile/domain/profile_repository.h"
#include "platform/state/family.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// The profile's providers as screens read them; wired in features/profile/providers, which a target that
// links a user of these also links (after it).

namespace larkspan {

// Keep-alive repositories over the backend handles, and the photo picker.
extern const state::Provider<std::shared_ptr<ProfileRepository>> profileRepositoryProvider;
extern const state::Provider<std::shared_ptr<AvatarRepository>> avatarRepositoryProvider;
extern const state::Provider<std::shared_ptr<AvatarPicker>> avatarPickerProvider;

// The signed-in member's own profile, or none. Follows only the uid of the auth state: loading while the
// auth state loads, none when signed out, its error when it fails, and for a uid the live profile.
// Keep-alive.
extern const state::StreamProvider<std::optional<Profile>> currentProfileProvider;

// The download address of an avatar path, resolved once per path for the container's life; retried by
// retryAvatarUrl. Keep-alive.
extern const state::FutureProviderFamily<QString, QString> avatarUrlProvider;

// The bytes of the picture at a download address, fetched while some view shows it. Auto-dispose.
extern const state::FutureProviderFamily<QString, QByteArray> avatarImageProvider;

// The container's default schedule (200 ms doubling to 6,400 ms for the first ten retries), then every 60
// seconds for as long as the provider lives. Programming errors are never retried.
std::optional<std::chrono::milliseconds> retryAvatarUrl(int retryCount, const std::exception_ptr& error);

}  // namespace larkspan
