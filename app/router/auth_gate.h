#pragma once

#include "core/providers/auth_gate_status.h"
#include "features/auth/domain/auth_user.h"
#include "features/invites/domain/membership.h"
#include "features/profile/domain/profile.h"
#include "platform/router/location.h"
#include "platform/state/async_value.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace larkspan {

// The gate's class of a location's path.
class AuthGateLocation {
 public:
  enum Kind {
    launch,      // "/launch"
    auth,        // "/sign-in", "/forgot-password"
    verify,      // "/verify-email"
    onboarding,  // "/onboarding"
    join,        // "/join"
    notMember,   // "/not-a-member"
    deletion,    // "/settings/delete-account"
    open,        // "/invite", "/auth/action" and everything under "/invite/"
    app,         // every other path
  };

  constexpr AuthGateLocation(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)

  // Exact, case-sensitive comparison of the (still encoded) path.
  static AuthGateLocation of(const QString& path);

  Kind kind() const { return kind_; }
  // launch, auth, verify, onboarding: the pages on the way to ready.
  bool isGatePage() const { return kind_ <= onboarding; }
  bool isJoiningPage() const { return kind_ == join || kind_ == notMember; }

  friend bool operator==(AuthGateLocation, AuthGateLocation) = default;

 private:
  Kind kind_;
};

// The text unchanged when it is a local location worth returning to: it begins with one "/" (not "//" nor
// "/\"), parses as a reference without scheme or authority, and is not a gate or joining page or
// "/auth/action". None otherwise.
std::optional<QString> safeReturnLocation(const std::optional<QString>& location);

// The path, carrying the safe return location as its "from" query; nothing is carried for none, "/" or
// "/circles".
QString locationWithFrom(const QString& path, const std::optional<QString>& from);

using AuthStateValue = state::AsyncValue<std::optional<AuthUser>>;
using MembershipValue = state::AsyncValue<std::optional<Membership>>;
using ProfileValue = state::AsyncValue<std::optional<Profile>>;

// The status of the three sources, by rules tried in order; a value kept from before a reload counts.
AuthGateStatus deriveAuthGateStatus(const AuthStateValue& authState, const MembershipValue& membership,
                                    const ProfileValue& profile);

// Where the gate sends a navigation instead, or none to show the location.
std::optional<QString> authGateRedirect(const router::Location& location, AuthGateStatus status);
std::optional<QString> authGateRedirect(const QUrl& location, AuthGateStatus status);

}  // namespace larkspan
