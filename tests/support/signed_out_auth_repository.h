#pragma once

// A session that nobody is signed in to and whose operations do nothing, for tests that show the auth pages
// without a backend (the sign-in page keeps the session repository while it shows).

#include "features/auth/domain/auth_repository.h"

namespace larkspan::testing {

class SignedOutAuthRepository final : public AuthRepository {
 public:
  state::Stream<std::optional<AuthUser>> authStateChanges() override {
    return state::Stream<std::optional<AuthUser>>::just(std::nullopt);
  }
  std::optional<AuthUser> currentUser() const override { return std::nullopt; }
  QCoro::Task<std::optional<AuthUser>> reloadUser() override { co_return std::nullopt; }
  QCoro::Task<AuthUser> signInWithEmail(QString, QString) override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithGoogle() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithApple() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithCustomToken(QString) override { co_return AuthUser{}; }
  QCoro::Task<void> reauthenticateWithPassword(QString) override { co_return; }
  QCoro::Task<void> reauthenticateWithGoogle() override { co_return; }
  QCoro::Task<void> reauthenticateWithApple() override { co_return; }
  QCoro::Task<AuthUser> linkEmailPassword(QString, QString) override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> linkGoogle() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> linkApple() override { co_return AuthUser{}; }
  QCoro::Task<void> requestPasswordReset(QString) override { co_return; }
  QCoro::Task<void> sendVerificationEmail() override { co_return; }
  QCoro::Task<void> signOut() override { co_return; }
};

}  // namespace larkspan::testing
