#pragma once

#include "features/invites/presentation/invite_join_state.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace larkspan {

class AuthEmailField;
class BusyButtonLabel;
class InlineError;
class LabeledField;
class PasswordField;
class SocialSignInButtons;

// Where a newcomer chooses how to sign in from now on: Google, or an e-mail address and a password. Shows
// the join controller's state (busy, errors, a retryable completion) and hands the choice on. The typed
// texts live as long as the form; the owner gives each new state to setState.
class JoinMethodForm : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<QCoro::Task<void>(QString email, QString password)> onEmail;
    std::function<void()> onGoogle;
    std::function<void()> onRetry;
    std::function<void()> onClearError;
  };

  JoinMethodForm(const QString& title, const QString& message, InviteJoinState state, Actions actions,
                 bool wide, QWidget* parent = nullptr);

  void setState(const InviteJoinState& state);
  const InviteJoinState& state() const { return state_; }
  bool busy() const;

  AuthEmailField* emailField() const { return email_; }
  PasswordField* passwordField() const { return password_; }
  LabeledField* passwordLabel() const { return passwordLabel_; }
  QPushButton* primaryButton() const { return primary_; }
  SocialSignInButtons* socialButtons() const { return social_; }
  InlineError* errorRow() const { return error_; }
  std::optional<QString> emailError() const { return emailError_; }
  std::optional<QString> passwordError() const { return passwordError_; }

  // Checks both fields, shows both errors, and hands a valid pair to the e-mail action.
  void join();

  // Takes over what the newcomer typed into `other` and the field errors it shows, without counting as
  // typing (a window turned wide or narrow makes the form anew).
  void takeTypedFrom(const JoinMethodForm& other);

 signals:
  // A linked e-mail and password moved on to completion: where the platform would save the credentials.
  void autofillContextCommitted();

 private:
  void apply();
  void showPasswordError(std::optional<QString> error);

  InviteJoinState state_;
  Actions actions_;
  std::optional<QString> emailError_;
  std::optional<QString> passwordError_;
  AuthEmailField* email_;
  PasswordField* password_;
  LabeledField* passwordLabel_;
  SocialSignInButtons* social_;
  InlineError* error_;
  QPushButton* primary_;
  BusyButtonLabel* primaryLabel_;
};

// The password rule of the form: at least 8 and at most 4096 UTF-16 code units, untrimmed.
std::optional<QString> joinPasswordError(const QString& password);

}  // namespace larkspan
