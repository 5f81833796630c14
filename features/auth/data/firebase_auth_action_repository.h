/*
 * Declares the repository that carries out action codes through a shared authentication instance,
 * with one private wrapper around its calls.
 */
#pragma once

#include "features/auth/domain/auth_action.h"

#include <functional>
#include <memory>

namespace fb::auth {
class Auth;
}

namespace larkspan {

// Action codes through the backend client's authentication instance.
class FirebaseAuthActionRepository final : public AuthActionRepository {
 public:
  explicit FirebaseAuthActionRepository(std::shared_ptr<fb::auth::Auth> auth);

  QCoro::Task<AuthActionInfo> checkActionCode(QString code) override;
  QCoro::Task<void> applyActionCode(QString code) override;
  QCoro::Task<QString> verifyPasswordResetCode(QString code) override;
  QCoro::Task<void> confirmPasswordReset(QString code, QString newPassword) override;

 private:
  // Defined in the .cpp file, so it can be instantiated only there. Being static, it cannot touch
  // the repository's members across a suspension.
  template <class T>
  static QCoro::Task<T> guard(std::function<QCoro::Task<T>()> body);

  std::shared_ptr<fb::auth::Auth> auth_;
};

}  // namespace larkspan
