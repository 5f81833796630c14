#pragma once

#include "features/auth/presentation/auth_form_state.h"
#include "features/auth/presentation/auth_routes.h"
#include "platform/state/consumer_widget.h"

#include "core/widgets/inline_error.h"
#include "features/auth/presentation/widgets/auth_form_views.h"

#include <QPointer>
#include <QPushButton>

class QPushButton;

namespace larkspan {

class AuthEmailField;
class AuthLayout;
class BusyButtonLabel;
class InlineError;
class LabeledField;
class PasswordField;
class SocialSignInButtons;
class WideAuthFooter;
class AuthFooterLink;

// The page at the sign-in location: e-mail and password, or Google. Signing in does not navigate; the auth
// gate leads on once the account settles. Wide and narrow windows arrange the form differently.
class SignInScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  SignInScreen(state::ProviderContainer& container, AuthRoutes routes, std::optional<QString> from,
               QWidget* parent = nullptr);

  // The form is built when the page first shows; until then the views below but the two fields are null.
  AuthLayout* authLayout() const { return layout_; }
  AuthEmailField* emailField() const { return email_; }
  PasswordField* passwordField() const { return password_; }
  QPushButton* signInButton() const { return signIn_; }
  QPushButton* forgotPasswordButton() const { return forgot_; }
  QPushButton* footerLink() const;
  SocialSignInButtons* socialButtons() const { return social_; }
  // The form's failure row while there is a message, else null.
  InlineError* errorRow() const { return error_; }

 signals:
  // The sign-in succeeded: the place where the platform would save the credentials.
  void autofillContextCommitted();

 protected:
  void build() override;

 private:
  void arrange(bool wide);
  void submit();
  QCoro::Task<void> signInWithEmail(QString email, QString password);
  QCoro::Task<void> signInWithGoogle();
  void apply(const AuthFormState& form);

  AuthRoutes routes_;
  std::optional<QString> from_;
  AuthFormState form_;
  std::optional<QString> emailError_;
  std::optional<QString> passwordError_;

  AuthLayout* layout_ = nullptr;
  AuthEmailField* email_;
  PasswordField* password_;
  LabeledField* passwordLabel_;
  QPointer<SocialSignInButtons> social_;
  QPointer<QPushButton> signIn_;
  BusyButtonLabel* signInLabel_ = nullptr;
  QPointer<QPushButton> forgot_;
  QPointer<InlineError> error_;
  QPointer<QWidget> errorSlot_;
  QPointer<WideAuthFooter> wideFooter_;
  QPointer<AuthFooterLink> narrowFooter_;
  bool arranged_ = false;
};

}  // namespace larkspan
