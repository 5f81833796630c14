#pragma once

#include "features/auth/domain/auth_user.h"

#include <QString>

#include <vector>

namespace larkspan::testing {

// A signed-in account with the address "a@example.com" and no display name.
inline AuthUser user(QString uid, bool emailVerified, std::vector<AuthProviderKind> providers) {
  return AuthUser{.uid = std::move(uid),
                  .email = QStringLiteral("a@example.com"),
                  .emailVerified = emailVerified,
                  .displayName = std::nullopt,
                  .providers = std::move(providers)};
}

}  // namespace larkspan::testing
