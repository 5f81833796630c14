#pragma once

#include "features/auth/presentation/auth_routes.h"
#include "features/auth/presentation/forgot_password_controller.h"
#include "platform/state/consumer_widget.h"

#include "core/widgets/inline_error.h"
#include "features/auth/presentation/widgets/auth_form_views.h"

#include <QPointer>
#include <QPushButton>

class QPushButton;

namespace larkspan {

class AuthEmailField;
class AuthLayout;
class AuthPrimaryButton;
class BusyButtonLabel;
class InlineError;
class TextNavBar;

// The password-reset request page: the form ("Reset your password") until a link was requested, then the
// sent view ("Check your email"). `prefill` (the sign-in page's e-mail) fills the field once.
class ForgotPasswordScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ForgotPasswordScreen(state::ProviderContainer& container, AuthRoutes routes, std::optional<QString> from,
                       std::optional<QString> prefill, QWidget* parent = nullptr);

  AuthLayout* authLayout() const { return layout_; }
  TextNavBar* topBar() const { return topBar_; }
  AuthEmailField* emailField() const { return email_; }
  // The form's "Send reset link", or the sent view's "Back to sign in".
  AuthPrimaryButton* primaryButton() const { return primary_; }
  // "Use a different email" in the sent view, else null.
  QPushButton* differentEmailButton() const { return different_; }
  InlineError* errorRow() const { return error_; }
  bool showsSentView() const { return shownSent_; }

 protected:
  void build() override;

 private:
  void arrange();
  void send();
  QString returnLocation() const;
  void apply(const ForgotPasswordState& state);

  AuthRoutes routes_;
  std::optional<QString> from_;
  ForgotPasswordState state_;
  std::optional<QString> emailError_;
  bool shownSent_ = false;

  AuthLayout* layout_ = nullptr;
  TextNavBar* topBar_ = nullptr;
  AuthEmailField* email_ = nullptr;
  QPointer<AuthPrimaryButton> primary_;
  BusyButtonLabel* primaryLabel_ = nullptr;
  QPointer<QPushButton> different_;
  QPointer<InlineError> error_;
};

}  // namespace larkspan
