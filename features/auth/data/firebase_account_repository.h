#pragma once

#include "features/auth/domain/account_repository.h"

#include <functional>
#include <memory>

namespace larkspan {

class WindowsFunctions;
class WindowsFunctionsException;

// The account requests as the callables "deleteAccount" and "syncAccount", each with an empty payload.
class FirebaseAccountRepository final : public AccountRepository {
 public:
  using SignOut = std::function<QCoro::Task<void>()>;

  FirebaseAccountRepository(std::shared_ptr<WindowsFunctions> functions, SignOut signOut);

  QCoro::Task<void> deleteAccount() override;
  QCoro::Task<AccountSyncResult> syncAccount() override;

  // "failed-precondition" with the reason "recent-login-required" asks for a recent sign-in; "unavailable"
  // and "deadline-exceeded" are the network; anything else is unknown.
  static AccountDeletionFailureCode deletionFailureCodeFor(const WindowsFunctionsException& failure);

 private:
  std::shared_ptr<WindowsFunctions> functions_;
  SignOut signOut_;
};

}  // namespace larkspan
