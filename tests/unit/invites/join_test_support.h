/*
 * Routes what the controllers ask of their repositories to in-memory doubles and keeps counts and
 * arguments for the test to check. A scripted invite call counts itself, waits at its latch, then
 * takes the next script entry or a default, so a test can change the answer while the call is
 * held. The auth double keeps one current account and publishes changes to it, which is how
 * signing in, linking and signing out reach listeners. JoinBench owns the doubles, the clock and
 * the container, and relies on the order in which it declares them.
 */
#pragma once

// Doubles for the join flow: an invite backend and an authentication service that answer from scripts and
// can be held mid-call, a membership source the test turns, recorded telemetry, and a container over them
// on a fake scheduler.

#include "core/providers/auth_gate_status.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/base/fake_scheduler.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/support/latch.h"

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace larkspan::testing {

// 43 characters: 26 small letters, 10 capitals, the two signs and 5 digits. Tests cut one off to
// get a malformed token.
inline const QString kJoinToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234");

// One scripted answer: a value to return or an exception to throw.
template <class T>
using Outcome = std::variant<T, std::exception_ptr>;

// Uses up one entry per call and falls back when none is left, so a script with a single error
// fails the first call and lets the retry succeed.
template <class T>
T take(std::deque<Outcome<T>>& script, T fallback) {
  if (script.empty())
    return fallback;
  // Copied before the pop, which destroys the element. The entry is also gone before the rethrow,
  // so a failure is delivered once.
  Outcome<T> next = script.front();
  script.pop_front();
  if (auto* error = std::get_if<std::exception_ptr>(&next))
    std::rethrow_exception(*error);
  return std::get<T>(next);
}

// The second argument is the same for every code, so tests can tell these failures apart by the
// code alone.
inline std::exception_ptr inviteError(InviteFailureCode code) {
  return std::make_exception_ptr(InviteFailure(code, "failed-precondition"));
}
inline std::exception_ptr authError(AuthFailureCode code, std::optional<QString> debug = std::nullopt) {
  return std::make_exception_ptr(AuthFailure(code, std::move(debug)));
}

// The counters rise before the latch, so a call that is still held, or that goes on to fail, is
// already counted. Tokens are ignored: the answers depend on the scripts only.
class ScriptedInvites final : public InviteRepository {
 public:
  QCoro::Task<InviteAllowance> getInviteAllowance() override { co_return InviteAllowance{}; }
  QCoro::Task<InvitePreview> previewInviteLink(QString token) override {
    ++previews;
    co_await previewLatch.wait();
    co_return take(previewScript, InvitePreview{.status = InviteLinkStatus::valid, .inviterName = "Ann"});
  }
  QCoro::Task<InviteSeat> startInviteSignup(QString) override {
    ++seats;
    co_await seatLatch.wait();
    // The seat is read after the latch and copied, so a test may change its token between calls or
    // during a held one.
    co_return take(seatScript, seat);
  }
  QCoro::Task<InviteJoinResult> completeInviteSignup() override {
    ++completions;
    co_await completeLatch.wait();
    co_return take(completeScript, InviteJoinResult{.depth = 1});
  }
  QCoro::Task<void> abandonInviteSignup() override {
    ++abandons;
    // Thrown after counting, so a test can see that the abandon was tried although it failed.
    if (failAbandon)
      throw InviteFailure(InviteFailureCode::network);
    co_return;
  }
  QCoro::Task<InviteLink> createInviteLink(QString, qint64, bool) override { co_return InviteLink{}; }
  QCoro::Task<void> revokeInviteLink(QString) override { co_return; }
  QCoro::Task<void> sendInviteEmail(QString, QString) override { co_return; }
  state::Stream<std::vector<InviteLink>> watchInviteLinks(QString) override {
    return state::Stream<std::vector<InviteLink>>::never();
  }

  InviteSeat seat;
  std::deque<Outcome<InvitePreview>> previewScript;
  std::deque<Outcome<InviteSeat>> seatScript;
  std::deque<Outcome<InviteJoinResult>> completeScript;
  Latch previewLatch, seatLatch, completeLatch;
  int previews = 0, seats = 0, completions = 0, abandons = 0;
  bool failAbandon = false;
};

// The session: a custom token signs in a placeholder; linking adds the method; every change is published.
class ScriptedAuth final : public AuthRepository {
 public:
  state::Stream<std::optional<AuthUser>> authStateChanges() override {
    // Sends the current account first, then passes on later changes, so a listener needn't wait
    // for the next change to learn who is signed in. The lambda keeps a plain pointer to this
    // double, which must outlive the stream.
    return state::Stream<std::optional<AuthUser>>([this](state::StreamObserver<std::optional<AuthUser>> o) {
      // Has to come before the observer is moved into listen() below, which may leave it empty.
      if (o.onData)
        o.onData(current);
      return changes.stream().listen(std::move(o));
    });
  }
  std::optional<AuthUser> currentUser() const override { return current; }
  // A copy first: g++ 12 moves from a non-local operand of co_return.
  QCoro::Task<std::optional<AuthUser>> reloadUser() override {
    std::optional<AuthUser> copy = current;
    co_return copy;
  }
  QCoro::Task<AuthUser> signInWithEmail(QString, QString) override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithGoogle() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithApple() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithCustomToken(QString token) override {
    // Recorded before the failure check, so failed attempts appear in the list too.
    customTokens.push_back(token);
    if (!customTokenFailures.empty()) {
      auto error = customTokenFailures.front();
      customTokenFailures.pop_front();
      std::rethrow_exception(error);
    }
    AuthUser placeholder;
    placeholder.uid = QStringLiteral("newcomer");
    // Published before the return, so listeners hear of the placeholder before the caller has its
    // answer.
    publish(placeholder);
    co_return placeholder;
  }
  QCoro::Task<void> reauthenticateWithPassword(QString) override { co_return; }
  QCoro::Task<void> reauthenticateWithGoogle() override { co_return; }
  QCoro::Task<void> reauthenticateWithApple() override { co_return; }
  QCoro::Task<AuthUser> linkEmailPassword(QString email, QString) override {
    linkedEmails.push_back(email);
    co_await linkLatch.wait();
    co_return linked(AuthProviderKind::password, email);
  }
  QCoro::Task<AuthUser> linkGoogle() override {
    ++googleLinks;
    co_await linkLatch.wait();
    co_return linked(AuthProviderKind::google, "g@example.com");
  }
  QCoro::Task<AuthUser> linkApple() override { co_return AuthUser{}; }
  QCoro::Task<void> requestPasswordReset(QString) override { co_return; }
  QCoro::Task<void> sendVerificationEmail() override { co_return; }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    // Throws before publishing, so after a failed sign-out the account is still current.
    if (failSignOut)
      throw AuthFailure(AuthFailureCode::network);
    publish(std::nullopt);
    co_return;
  }

  void publish(std::optional<AuthUser> user) {
    // Set before the event goes out, so a listener that asks currentUser() gets the account it was
    // just told about.
    current = std::move(user);
    changes.add(current);
  }

  std::optional<AuthUser> current;
  state::StreamController<std::optional<AuthUser>> changes;
  std::deque<std::exception_ptr> customTokenFailures;
  // Not used up by a call: each link attempt fails until a test resets it.
  std::optional<std::exception_ptr> linkFailure;
  bool linkFailureAfterLinked = false;  // the failure comes although the method was added
  Latch linkLatch;
  std::vector<QString> customTokens, linkedEmails;
  int googleLinks = 0, signOuts = 0;
  bool failSignOut = false;

 private:
  // Ends both link calls. A failure is thrown either with the account untouched or, with
  // linkFailureAfterLinked, after the method was published, as when the answer is lost on the way
  // back.
  AuthUser linked(AuthProviderKind kind, const QString& email) {
    if (linkFailure) {
      if (linkFailureAfterLinked && current)
        publish(current->withProviders({kind}));
      std::rethrow_exception(*linkFailure);
    }
    AuthUser user;
    user.uid = QStringLiteral("newcomer");
    // Keeps the signed-in account's data and changes the e-mail and providers; the newcomer uid
    // serves when nobody is signed in.
    if (current)
      user = *current;
    user.email = email;
    publish(user.withProviders({kind}));
    return *current;
  }
};

class CountingTelemetry final : public Telemetry {
 public:
  QCoro::Task<void> logEvent(QString, QVariantMap) override { co_return; }
  // Keeps just the reason, which is enough to tell which operation recorded an error.
  QCoro::Task<void> recordError(std::exception_ptr, QString, QString reason) override {
    reasons << reason;
    co_return;
  }
  QStringList reasons;
};

// The lambda in overrides() captures this, so a bench must stay where it was built and not be
// moved.
struct JoinBench {
  // `extra`: further overrides, after the doubles'.
  explicit JoinBench(std::vector<state::Override> extra = {})
      : container(scheduler, overrides(std::move(extra))) {
    invites->seat = InviteSeat{.seatId = "newcomer", .customToken = "custom-1", .expiresAt = inMinutes(30)};
  }

  // Runs while the container is being constructed, so it may use only members declared before it.
  std::vector<state::Override> overrides(std::vector<state::Override> extra) {
    std::vector<state::Override> all = {inviteRepositoryProvider.overrideWithValue(invites),
                                        authRepositoryProvider.overrideWithValue(auth),
                                        telemetryProvider.overrideWithValue(telemetry),
                                        currentMembershipProvider.overrideWith([this](state::Ref) {
                                          return state::Stream<std::optional<Membership>>(
                                              [this](state::StreamObserver<std::optional<Membership>> o) {
                                                // Unlike the auth stream, this adds no first value
                                                // of its own: the membership stays unknown until a
                                                // test adds a record.
                                                return membership.stream().listen(std::move(o));
                                              });
                                        })};
    for (auto& o : extra)
      all.push_back(std::move(o));
    return all;
  }

  QDateTime inMinutes(int minutes) const { return scheduler->now().addSecs(minutes * 60); }
  // Runs what is ready now. The membership wait stays pending through it and needs
  // scheduler->advance().
  void settle() { scheduler->runUntilIdle(); }
  std::optional<AuthGateStatus> held() { return container.read(authGateHoldProvider); }

  // A fixed start time keeps expiry sums independent of the real clock: the seat's 30 minutes are
  // always 1800 seconds from here.
  std::shared_ptr<base::FakeScheduler> scheduler =
      std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));
  std::shared_ptr<ScriptedInvites> invites = std::make_shared<ScriptedInvites>();
  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<CountingTelemetry> telemetry = std::make_shared<CountingTelemetry>();
  state::StreamController<std::optional<Membership>> membership;
  // Declared last: its initializer needs the scheduler and the doubles, and it is destroyed first,
  // while the membership source its override points to still exists.
  state::ProviderContainer container;
};

}  // namespace larkspan::testing
