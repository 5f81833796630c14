#pragma once

#include "features/auth/domain/auth_user.h"
#include "features/invites/domain/invite_records.h"
#include "features/invites/presentation/invite_join_state.h"
#include "platform/base/scheduler.h"
#include "platform/state/family.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider_subscription.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace larkspan {

class AuthFailure;
class AuthGateHold;
class AuthRepository;
class InviteRepository;
class Telemetry;

namespace detail {
// One wait for the new membership record: answered by the record or by the time limit, whichever first.
// The waiting coroutine resumes inside finish(), in the same turn.
class MembershipWait final {
 public:
  void finish();
  auto done() {
    struct Awaiter {
      MembershipWait* wait;
      bool await_ready() const { return wait->finished_; }
      void await_suspend(std::coroutine_handle<> handle) { wait->waiter_ = handle; }
      void await_resume() const {}
    };
    return Awaiter{this};
  }

 private:
  bool finished_ = false;
  std::coroutine_handle<> waiter_;
};
}  // namespace detail

// Carries an invited newcomer from an invite token to a member: preview, a seat with its custom-token
// sign-in, a sign-in method linked to the placeholder account, completion and the wait for the membership
// record. Holds the auth gate at "joining" from the first link attempt until the attempt ends, and releases
// only the hold it took. Every operation acts only in its own step, changes the state before its first
// await, writes state after an await only while its build is current, and never fails to its caller.
class InviteJoinController final : public state::Notifier<InviteJoinState>,
                                   public std::enable_shared_from_this<InviteJoinController> {
 public:
  static constexpr std::chrono::seconds kMembershipWait{10};
  // A cached seat is signed in with again only while more than this is left of it.
  static constexpr std::chrono::seconds kSeatReuseMargin{300};

  explicit InviteJoinController(std::optional<QString> token) : token_(std::move(token)) {}

  QCoro::Task<void> accept();
  QCoro::Task<void> joinWithEmail(QString email, QString password);
  QCoro::Task<void> joinWithGoogle();
  QCoro::Task<void> retry();
  QCoro::Task<void> cancel();
  void restart();
  void finishLater();
  void clearError();

  bool holdsGate() const { return gateTicket_.has_value(); }

 protected:
  InviteJoinState build() override;

 private:
  InviteJoinState start();
  void startPreview();
  QCoro::Task<void> loadPreview(QString token);
  QCoro::Task<void> link(InviteJoinMethod method, QString email, QString password);
  QCoro::Task<void> linkFailed(InviteJoinMethod method, AuthFailure failure);
  QCoro::Task<void> complete();
  QCoro::Task<void> awaitMembership();
  QCoro::Task<void> abandonQuietly();
  QCoro::Task<void> signOutQuietly();
  QCoro::Task<void> record(std::exception_ptr error, QString reason);
  void onAuthChanged(const std::optional<AuthUser>& account);
  // The backend handles of the operation that starts: later steps of it use these, also after disposal.
  void capture();
  void holdGate();
  void releaseGate();
  void set(InviteJoinState next) { setState(std::move(next)); }

  std::optional<QString> token_;
  std::shared_ptr<InviteRepository> invites_;
  std::shared_ptr<AuthRepository> auth_;
  std::shared_ptr<Telemetry> telemetry_;
  std::shared_ptr<AuthGateHold> gateHold_;
  std::optional<std::uint64_t> gateTicket_;  // the hold this controller took
  base::ScheduledTask membershipTimer_;
  std::weak_ptr<detail::MembershipWait> membershipWait_;  // the wait of the current completion, if any
  std::optional<InviteSeat> seat_;  // the last seat whose custom token has not signed in yet
  bool leaving_ = false;            // abandoning the seat and signing out
};

// Auto-dispose, keyed by the token (none for the finish-joining screen).
extern const state::NotifierProviderFamily<std::optional<QString>, InviteJoinController>
    inviteJoinControllerProvider;

}  // namespace larkspan
