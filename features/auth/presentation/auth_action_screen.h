#pragma once

#include "core/widgets/inline_error.h"
#include "features/auth/presentation/auth_action_controller.h"
#include "features/auth/presentation/auth_routes.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/auth_icons.h"
#include "platform/state/consumer_widget.h"

#include <QPointer>

namespace larkspan {

class AuthLayout;
class BusyButtonLabel;
class PasswordField;

// What a result button of the e-mail action page does.
enum class AuthResultAction {
  toApp,
  signIn,
  signOutThenSignIn,
  signOutThenResetPassword,
  newResetLink,
  newVerifyLink,
  retry,
};

struct AuthResultButton {
  QString label;
  AuthResultAction action;
  friend bool operator==(const AuthResultButton&, const AuthResultButton&) = default;
};

// The lead of a result: the address emphasised between two texts, or one text.
struct AuthResultLead {
  QString before;
  std::optional<QString> address;
  QString after;
  QString text() const { return before + address.value_or(QString()) + after; }
  friend bool operator==(const AuthResultLead&, const AuthResultLead&) = default;
};

struct AuthResultContent {
  QString title;
  AuthIcon icon = AuthIcon::checkMark;
  std::optional<AuthResultLead> lead;
  std::optional<QString> note;
  std::optional<QString> error;
  AuthResultButton primary;
  std::optional<AuthResultButton> secondary;
};

// The result body of every view but checking and newPassword.
AuthResultContent authResultContent(const AuthActionState& state);
// The button of an expired or unusable link, by mode and whether someone is signed in.
AuthResultButton linkProblemAction(std::optional<AuthActionMode> mode, bool signedIn);
// The announced title of a view; none for checking.
std::optional<QString> authActionTitle(AuthActionView view);

// The page of an e-mail action link ("mode" and "oobCode" of the location): checking, the new-password form
// after a verified reset link, or the result with its actions.
class AuthActionScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  AuthActionScreen(state::ProviderContainer& container, AuthRoutes routes, std::optional<QString> mode,
                   std::optional<QString> oobCode, QWidget* parent = nullptr);
  ~AuthActionScreen() override;

  AuthLayout* authLayout() const { return layout_; }
  AuthActionView shownView() const { return shown_; }
  PasswordField* passwordField() const { return password_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* secondaryButton() const { return secondary_; }
  InlineError* errorRow() const { return error_; }
  std::optional<QString> passwordError() const { return passwordError_; }

 signals:
  // The new password was saved: the place where the platform would store it.
  void autofillContextFinished();

 protected:
  void build() override;

 private:
  void show(const AuthActionState& state);
  QWidget* checkingBody();
  QWidget* newPasswordBody(const AuthActionState& state);
  QWidget* resultBody(const AuthActionState& state);
  void savePassword();
  QCoro::Task<void> run(AuthResultAction action, AuthActionState state);
  std::shared_ptr<AuthActionController> controller();

  AuthRoutes routes_;
  AuthActionKey key_;
  AuthActionView shown_ = AuthActionView::checking;
  bool shownOnce_ = false;
  std::optional<QString> passwordError_;
  std::optional<AuthResultAction> pending_;

  AuthLayout* layout_ = nullptr;
  PasswordField* password_ = nullptr;
  QPointer<QWidget> passwordLabel_;
  QPointer<QPushButton> primary_;
  QPointer<QPushButton> secondary_;
  QPointer<InlineError> error_;
};

}  // namespace larkspan
