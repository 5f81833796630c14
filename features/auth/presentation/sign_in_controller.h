#pragma once

#include "features/auth/presentation/auth_form_state.h"
#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>

namespace larkspan {

// The sign-in screen's form: e-mail and password or Google, one at a time. Each sign-in returns true when the
// person is signed in; the auth gate then leads on, so nothing here navigates.
class SignInController final : public state::Notifier<AuthFormState> {
 public:
  // The e-mail trimmed, the password as typed.
  QCoro::Task<bool> signInWithEmail(QString email, QString password);
  QCoro::Task<bool> signInWithGoogle();
  // Always fails on the desktop; the screen offers no Apple button.
  QCoro::Task<bool> signInWithApple();
  // Drops the shown message, keeping the running action.
  void clearError();

 protected:
  AuthFormState build() override { return {}; }

 private:
  QCoro::Task<bool> run(AuthBusyAction busy, std::function<QCoro::Task<void>()> action);
};

// Auto-dispose: the form starts idle on every visit.
extern const state::NotifierProvider<SignInController> signInControllerProvider;

}  // namespace larkspan
