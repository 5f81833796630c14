#include "features/invites/domain/membership_providers.h"

namespace larkspan {

std::optional<QString> memberGateUid(const state::AsyncValue<std::optional<AuthUser>>& auth,
                                     const state::AsyncValue<std::optional<Membership>>& membership,
                                     const state::AsyncValue<std::optional<Profile>>& profile) {
  // data() is what counts: none while loading, reloading after an input changed, retrying or failed.
  const auto* user = auth.data();
  if (!user || !*user || !(*user)->countsAsVerified())
    return std::nullopt;
  const QString& uid = (*user)->uid;
  const auto* member = membership.data();
  if (!member || !*member || (*member)->uid != uid)
    return std::nullopt;
  const auto* own = profile.data();
  if (!own || !*own || (*own)->uid != uid)
    return std::nullopt;
  return uid;
}

}  // namespace larkspan
