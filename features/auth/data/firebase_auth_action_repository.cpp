/*
 * Runs e-mail action codes against the authentication instance and reports failures in the app's
 * own terms. Each public method wraps its one call in a lambda and passes it to guard(), the
 * single place where exceptions are translated. Results are converted inside the lambda, so errors
 * raised there are translated too.
 */
#include "features/auth/data/firebase_auth_action_repository.h"

#include "features/auth/domain/exception_type_name.h"
#include "platform/firebase/auth/auth.h"
#include "platform/state/errors.h"

#include <type_traits>

namespace larkspan {

namespace {

AuthActionOperation operationOf(fb::auth::ActionCodeOperation operation) {
  switch (operation) {
    case fb::auth::ActionCodeOperation::verifyEmail:
      return AuthActionOperation::verifyEmail;
    case fb::auth::ActionCodeOperation::passwordReset:
      return AuthActionOperation::passwordReset;
    case fb::auth::ActionCodeOperation::recoverEmail:
      return AuthActionOperation::recoverEmail;
    case fb::auth::ActionCodeOperation::verifyAndChangeEmail:
      return AuthActionOperation::verifyAndChangeEmail;
    // Operations without a counterpart here become other, so a new kind does not make the check
    // fail.
    default:
      break;
  }
  return AuthActionOperation::other;
}

}  // namespace

FirebaseAuthActionRepository::FirebaseAuthActionRepository(std::shared_ptr<fb::auth::Auth> auth)
    : auth_(std::move(auth)) {}

// The body is taken by value on purpose: the lambda is itself a coroutine and reads its captures
// from the closure object, which must live until it has finished. The copy in this coroutine's
// frame ensures that.
template <class T>
QCoro::Task<T> FirebaseAuthActionRepository::guard(std::function<QCoro::Task<T>()> body) {
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await body();
      co_return;
    } else {
      co_return co_await body();
    }
  } catch (const AuthActionFailure&) {
    // Already in the app's terms, so it passes unchanged; the last handler would otherwise turn it
    // into unknown.
    throw;
  } catch (const fb::auth::AuthException& e) {
    throw AuthActionFailure::fromFirebaseCode(e.code());
  } catch (...) {
    error = std::current_exception();
  }
  if (state::isProgrammingError(error))
    std::rethrow_exception(error);
  throw AuthActionFailure(AuthActionFailureCode::unknown, exceptionTypeName(error));
}

QCoro::Task<AuthActionInfo> FirebaseAuthActionRepository::checkActionCode(QString code) {
  // A local copy lets the lambda capture the shared pointer and not this, so a running task does
  // not depend on the repository staying alive.
  auto auth = auth_;
  return guard<AuthActionInfo>([auth, code]() -> QCoro::Task<AuthActionInfo> {
    const fb::auth::ActionCodeInfo info = co_await auth->checkActionCode(code);
    co_return AuthActionInfo{operationOf(info.operation), info.data.email, info.data.previousEmail};
  });
}

QCoro::Task<void> FirebaseAuthActionRepository::applyActionCode(QString code) {
  auto auth = auth_;
  return guard<void>([auth, code]() -> QCoro::Task<void> { co_await auth->applyActionCode(code); });
}

QCoro::Task<QString> FirebaseAuthActionRepository::verifyPasswordResetCode(QString code) {
  auto auth = auth_;
  return guard<QString>(
      [auth, code]() -> QCoro::Task<QString> { co_return co_await auth->verifyPasswordResetCode(code); });
}

QCoro::Task<void> FirebaseAuthActionRepository::confirmPasswordReset(QString code, QString newPassword) {
  auto auth = auth_;
  return guard<void>([auth, code, newPassword]() -> QCoro::Task<void> {
    co_await auth->confirmPasswordReset(code, newPassword);
  });
}

}  // namespace larkspan
