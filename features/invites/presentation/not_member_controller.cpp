/*
 * Runs the finish-joining and sign-out calls as coroutines and publishes their progress as
 * NotMemberState. Both follow the same path: refuse while busy, fetch what they need, set a flag,
 * await the call, then replace the state with an empty one or an error. The returned bool tells
 * the caller whether to go on, while the state tells the view what to show.
 */
#include "features/invites/presentation/not_member_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_providers.h"

namespace larkspan {

namespace {
const QString kUnexpected = QStringLiteral("Something went wrong. Try again.");
}

const QString NotMemberController::kSeatExpiredMessage = QStringLiteral(
    "Your invite ran out before you finished joining. Delete this account, then join again through a new "
    "invite "
    "link.");
const QString NotMemberController::kRevokedMessage = QStringLiteral(
    "The invite was turned off before you finished joining. Delete this account, then join again through a "
    "new "
    "invite link.");
const QString NotMemberController::kDeletedMessage =
    QStringLiteral("This account was deleted. Delete it again to finish.");

QCoro::Task<bool> NotMemberController::finishJoining() {
  if (state().busy())
    co_return false;
  // The provider is auto-disposed, so the controller could go away during an await; self keeps the
  // object alive until the coroutine ends. The liveness value tells afterwards whether the state
  // may still be set.
  auto self = shared_from_this();
  const auto live = buildLiveness();
  auto telemetry = ref().read(telemetryProvider);
  auto invites = ref().read(inviteRepositoryProvider);
  // Replaces the whole state, so an error from an earlier attempt disappears as the new one
  // starts.
  setState({.finishing = true});
  std::exception_ptr error;
  try {
    co_await invites->completeInviteSignup();
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept and sorted out
    // below, where telemetry can be awaited.
    error = std::current_exception();
  }
  if (!error) {
    if (live)
      setState({});
    // The answer is true even if the controller was disposed meanwhile, since the backend call did
    // succeed.
    co_return true;
  }
  std::optional<QString> message;
  try {
    std::rethrow_exception(error);
  } catch (const InviteFailure& failure) {
    switch (failure.code()) {
      case InviteFailureCode::seatExpired:
        message = kSeatExpiredMessage;
        break;
      case InviteFailureCode::revoked:
        message = kRevokedMessage;
        break;
      case InviteFailureCode::notMember:
        message = kDeletedMessage;
        break;
      default:
        // Codes without a wording of their own here show the failure's message.
        message = failure.message();
    }
  } catch (...) {
  }
  // Still empty only when the exception was no InviteFailure. Expected refusals are therefore
  // shown without being recorded.
  if (!message) {
    co_await telemetry->recordError(error, QString(), QStringLiteral("finish joining"));
    message = kUnexpected;
  }
  if (live)
    setState({.errorMessage = message});
  co_return false;
}

QCoro::Task<bool> NotMemberController::signOut() {
  if (state().busy())
    co_return false;
  auto self = shared_from_this();
  const auto live = buildLiveness();
  auto telemetry = ref().read(telemetryProvider);
  auto auth = ref().read(authRepositoryProvider);
  setState({.signingOut = true});
  std::exception_ptr error;
  try {
    co_await auth->signOut();
  } catch (...) {
    error = std::current_exception();
  }
  if (error)
    co_await telemetry->recordError(error, QString(), QStringLiteral("sign out"));
  // Comes after the recording, so signingOut stays set, and new requests stay refused, until
  // telemetry has finished.
  if (live)
    setState(error ? NotMemberState{.errorMessage = kUnexpected} : NotMemberState{});
  co_return !error;
}

const state::NotifierProvider<NotMemberController> notMemberControllerProvider{"notMemberControllerProvider",
                                                                               {.autoDispose = true}};

}  // namespace larkspan
