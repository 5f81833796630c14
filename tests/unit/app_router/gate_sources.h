/*
 * Gives the router tests a gate whose inputs they control. A Knob is a stream with a remembered
 * value; GateSources holds one for auth, membership and profile and hands them to a container as
 * provider overrides. A test builds the container from overrides() and then calls become() to
 * drive the gate's status. The PrintTo functions make failed comparisons readable.
 */
#pragma once

#include "app/router/auth_gate.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/state/override.h"
#include "platform/state/stream.h"
#include "platform/state/stream_controller.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in QString's own
// namespace, the global one; the quotes make an empty string visible.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace larkspan {

inline void PrintTo(AuthGateStatus status, std::ostream* out) {
  *out << authGateStatusName(status).toStdString();
}

namespace testing {

// A live source a test turns: every listener gets the current value at once (none while it is still
// "loading"), then each later one.
template <class V>
class Knob {
 public:
  state::Stream<V> stream() const {
    // The lambda shares ownership of the state, so a stream stays usable after its Knob is gone.
    // Replaying before listening gives a new listener the stored value ahead of later ones.
    return state::Stream<V>([shared = shared_](state::StreamObserver<V> observer) {
      if (shared->current && observer.onData)
        observer.onData(*shared->current);
      return shared->controller.stream().listen(std::move(observer));
    });
  }
  void set(V value) {
    // Stored first so that someone who starts listening while the value is being delivered gets
    // the new one.
    shared_->current = value;
    shared_->controller.add(value);
  }
  void fail() { shared_->controller.addError(std::make_exception_ptr(std::runtime_error("source failed"))); }

 private:
  struct Shared {
    // Empty means not set yet, which reads as loading; with an optional V, a stored nullopt is a
    // known absence.
    std::optional<V> current;
    state::StreamController<V> controller;
  };
  // Copies of a Knob share this, so the copies captured in overrides() follow a set() on the
  // original.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

inline AuthUser member(const QString& uid = QStringLiteral("u1"), bool verified = true) {
  return AuthUser{.uid = uid,
                  .email = QStringLiteral("ann@example.com"),
                  .emailVerified = verified,
                  .displayName = std::nullopt,
                  .providers = {AuthProviderKind::password}};
}

inline Membership membershipOf(const QString& uid = QStringLiteral("u1")) {
  return Membership{.uid = uid};
}

inline Profile profileOf(const QString& uid = QStringLiteral("u1"),
                         const QString& name = QStringLiteral("Ann")) {
  return Profile{.uid = uid, .displayName = name};
}

// The three sources of the gate, all loading until set, as overrides for a container.
struct GateSources {
  Knob<std::optional<AuthUser>> auth;
  Knob<std::optional<Membership>> membership;
  Knob<std::optional<Profile>> profile;

  std::vector<state::Override> overrides() const {
    return {authStateProvider.overrideWith([s = auth](state::Ref) { return s.stream(); }),
            currentMembershipProvider.overrideWith([s = membership](state::Ref) { return s.stream(); }),
            currentProfileProvider.overrideWith([s = profile](state::Ref) { return s.stream(); })};
  }

  // Sets the sources to values that give the status (unknown: a failed auth state).
  void become(AuthGateStatus status) {
    // Auth is set last, so the records are in place when the user arrives. Statuses decided by
    // auth alone leave the other knobs as they were.
    switch (status) {
      case AuthGateStatus::unknown:
        auth.fail();
        return;
      case AuthGateStatus::signedOut:
        auth.set(std::nullopt);
        return;
      case AuthGateStatus::joining:
        auth.set(member().withProviders({}));
        return;
      case AuthGateStatus::notMember:
        membership.set(std::nullopt);
        auth.set(member());
        return;
      case AuthGateStatus::needsVerification:
        membership.set(membershipOf());
        auth.set(member(QStringLiteral("u1"), false));
        return;
      case AuthGateStatus::needsProfile:
        membership.set(membershipOf());
        profile.set(std::nullopt);
        auth.set(member());
        return;
      case AuthGateStatus::ready:
        membership.set(membershipOf());
        profile.set(profileOf());
        auth.set(member());
        return;
    }
  }
};

}  // namespace testing
}  // namespace larkspan
