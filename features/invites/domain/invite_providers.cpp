/*
 * Decides whether an account may make group links, and supplies the configured administrator
 * e-mail and the allowance's retry policy. The permission is refused unless every condition is
 * shown to hold.
 */
#include "features/invites/domain/invite_providers.h"

#include "features/invites/domain/invite_config.h"

namespace larkspan {

namespace {

// Settled: neither loading (first, reloading or refreshing) nor failed.
template <class T>
const T* settled(const state::AsyncValue<T>& value) {
  if (value.isLoading() || value.hasError())
    return nullptr;
  return value.data();
}

}  // namespace

QString groupInviteAdminEmail() {
  return QStringLiteral(LARKSPAN_GROUP_INVITE_ADMIN_EMAIL).trimmed().toLower();
}

std::optional<std::chrono::milliseconds> noInviteAllowanceRetry(int, const std::exception_ptr&) {
  return std::nullopt;
}

bool canCreateGroupInvites(const state::AsyncValue<std::optional<AuthUser>>& auth,
                           const state::AsyncValue<std::optional<Membership>>& membership,
                           const QString& adminEmail) {
  const auto* user = settled(auth);
  const auto* member = settled(membership);
  if (!user || !member || !*user)
    return false;
  if (!(*user)->emailVerified)
    return false;
  // Without the isEmpty test, an empty setting would match an account whose e-mail is blank.
  if (adminEmail.isEmpty() || !(*user)->email || (*user)->email->trimmed().toLower() != adminEmail)
    return false;
  // The two values come from separate sources, so another account's membership must not lend its
  // administrator right to this user.
  if (!*member || (*member)->uid != (*user)->uid)
    return false;
  return (*member)->isAdmin;
}

}  // namespace larkspan
