/*
 * Sends account deletion and account sync to backend functions and translates their outcomes.
 * deleteAccount() turns backend errors into AccountDeletionFailure and signs out only after the
 * backend has succeeded. syncAccount() lets call errors pass to its caller unchanged and checks
 * only the shape of the result.
 */
#include "features/auth/data/firebase_account_repository.h"

#include "core/desktop/windows_functions.h"
#include "features/auth/domain/exception_type_name.h"
#include "platform/state/errors.h"

#include <QJsonObject>

namespace larkspan {

FirebaseAccountRepository::FirebaseAccountRepository(std::shared_ptr<WindowsFunctions> functions,
                                                     SignOut signOut)
    : functions_(std::move(functions)), signOut_(std::move(signOut)) {}

AccountDeletionFailureCode FirebaseAccountRepository::deletionFailureCodeFor(
    const WindowsFunctionsException& failure) {
  const QJsonValue details = failure.details();
  // Both the code and the reason must match: "failed-precondition" with another reason, or with
  // details that are not an object, falls through to unknown.
  if (failure.code() == QLatin1String("failed-precondition") && details.isObject() &&
      details.toObject().value(QStringLiteral("reason")) ==
          QJsonValue(QStringLiteral("recent-login-required")))
    return AccountDeletionFailureCode::requiresRecentLogin;
  if (failure.code() == QLatin1String("unavailable") || failure.code() == QLatin1String("deadline-exceeded"))
    return AccountDeletionFailureCode::network;
  return AccountDeletionFailureCode::unknown;
}

QCoro::Task<void> FirebaseAccountRepository::deleteAccount() {
  std::exception_ptr error;
  try {
    co_await functions_->httpsCallable(QStringLiteral("deleteAccount")).call(QVariantMap());
  } catch (const WindowsFunctionsException& e) {
    throw AccountDeletionFailure(deletionFailureCodeFor(e), e.code());
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // Programming errors keep their own type, so they are not mistaken for a failed deletion.
    // Other exceptions are reduced to unknown with the name of their type.
    if (state::isProgrammingError(error))
      std::rethrow_exception(error);
    throw AccountDeletionFailure(AccountDeletionFailureCode::unknown, exceptionTypeName(error));
  }
  // The account is gone at the backend: the deletion counts as done even if this device cannot sign out.
  try {
    co_await signOut_();
  } catch (...) {
  }
}

QCoro::Task<AccountSyncResult> FirebaseAccountRepository::syncAccount() {
  const QJsonValue result =
      co_await functions_->httpsCallable(QStringLiteral("syncAccount")).call(QVariantMap());
  // Checked before the conversion, because toObject() on anything else would give an empty object
  // and hide the malformed answer.
  if (!result.isObject())
    throw AccountSyncFormatException(QStringLiteral("syncAccount: the result is not a map"));
  co_return AccountSyncResult::fromJson(result.toObject());
}

}  // namespace larkspan
