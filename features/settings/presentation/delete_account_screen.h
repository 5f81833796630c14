#pragma once

#include "core/widgets/password_field.h"
#include "features/auth/domain/auth_user.h"
#include "features/auth/presentation/delete_account_controller.h"
#include "platform/state/consumer_widget.h"

#include <QPointer>
#include <QPushButton>

namespace larkspan {

class InlineError;
class SettingsLayout;
class TextNavBar;

// How the re-authentication panel lets the account confirm it is them.
enum class ReauthKind { password, google, apple, none };
ReauthKind reauthKindFor(const std::optional<AuthUser>& user);

// "Delete account": what is deleted and what stays, a confirmation, the deletion, and the re-authentication
// panel when the backend wants a recent sign-in. Ends on the sign-in page with "Your account has been
// deleted.".
class DeleteAccountScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  struct Locations {
    QString signIn;
    QString back;  // the top bar's fallback
    QString backLabel;
  };

  DeleteAccountScreen(state::ProviderContainer& container, Locations locations, AccountDeletionHooks hooks,
                      QWidget* parent = nullptr);

  TextNavBar* topBar() const { return topBar_; }
  QPushButton* deleteButton() const { return delete_; }
  QWidget* reauthPanel() const { return panel_; }
  PasswordField* passwordField() const { return password_; }
  QPushButton* confirmButton() const { return confirm_; }
  QAbstractButton* googleButton() const { return google_; }
  QPushButton* cancelButton() const { return cancel_; }
  InlineError* errorRow() const { return error_; }
  ReauthKind shownKind() const { return kind_; }

  // The confirmation before anything is deleted; tests answer it. True to delete.
  std::function<std::optional<bool>(QWidget*)> confirm;

 protected:
  void build() override;

 private:
  void rebuildPanel(ReauthKind kind);
  QCoro::Task<void> run(std::function<QCoro::Task<bool>()> action);
  std::shared_ptr<DeleteAccountController> controller();

  Locations locations_;
  std::optional<QString> passwordError_;
  ReauthKind kind_ = ReauthKind::none;

  SettingsLayout* layout_;
  TextNavBar* topBar_;
  InlineError* error_;
  QPushButton* delete_;
  QWidget* panel_;
  QPointer<PasswordField> password_;
  QPointer<QPushButton> confirm_;
  QPointer<QAbstractButton> google_;
  QPointer<QPushButton> cancel_;
};

}  // namespace larkspan
