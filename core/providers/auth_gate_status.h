#pragma once

#include "platform/state/notifier_provider.h"
#include "platform/state/provider.h"

#include <QString>

#include <cstdint>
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

// Freezes the gate's status while a multi-step action runs (account deletion, joining by invitation).
// A signed-out account always passes through.
class AuthGateHold final : public state::Notifier<std::optional<AuthGateStatus>> {
 public:
  // Holds the status when nothing is held yet; returns what is held afterwards.
  AuthGateStatus hold(AuthGateStatus status);
  // Clears the hold; does nothing once the provider was disposed.
  void release();

  // The same for an owner that must not end a hold another owner took: a ticket when this call took the
  // hold, none when one was held already. Releasing by ticket clears only the hold that ticket took.
  std::optional<std::uint64_t> holdOwned(AuthGateStatus status);
  void release(std::uint64_t ticket);

 protected:
  std::optional<AuthGateStatus> build() override { return std::nullopt; }

 private:
  std::uint64_t lastTicket_ = 0;
  std::optional<std::uint64_t> owner_;  // the ticket of the current hold, when one was given
};

// Keep-alive.
extern const state::NotifierProvider<AuthGateHold> authGateHoldProvider;

// The current status: derived from the auth state, the membership and the profile, then the hold applied.
// Keep-alive. Defined by the app's router, which reads the three sources; a target that reads it links
// app_router.
extern const state::Provider<AuthGateStatus> authGateStatusProvider;

}  // namespace larkspan
