#pragma once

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

// Where the signed-in account stands on its way into the app.
enum class AuthGateStatus {
  unknown,            // not settled, a source failed, or a record of another account
  signedOut,          // nobody is signed in
  joining,            // an invite sign-up's placeholder account, with no sign-in method yet
  notMember,          // signed in without a membership record
  needsVerification,  // a member whose account does not count as verified
  needsProfile,       // a verified member without a profile, or with a blank display name
  ready,              // a verified member with a named profile
};

// "unknown", "signedOut" ... for logs and test output.
QString authGateStatusName(AuthGateStatus status);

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

// Freezes the gate's status while a multi-step action runs (account deletion, joining by invitation).
// A signed-out account always passes through.
class AuthGateHold final : public state::Notifier<std::optional<AuthGateStatus>> {
 public:
  // Holds the status when nothing is held yet; returns what is held afterwards.
  AuthGateStatus hold(AuthGateStatus status);
  // Clears the hold; does nothing once the provider was disposed.
  void release();

 protected:
  std::optional<AuthGateStatus> build() override { return std::nullopt; }
};

// Keep-alive.
extern const state::NotifierProvider<AuthGateHold> authGateHoldProvider;

// The current status: derived from the auth state, the membership and the profile, then the hold applied.
// Keep-alive.
extern const state::Provider<AuthGateStatus> authGateStatusProvider;

}  // namespace larkspan
