#pragma once

#include "features/auth/domain/auth_action.h"
#include "platform/base/scheduler.h"
#include "platform/state/family.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider_subscription.h"

#include <qcoro/qcorotask.h>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace larkspan {

class Telemetry;

// Which view the e-mail action screen shows.
//
//   checking ─> newPassword | emailConfirmed | alreadyConfirmed | emailRestored | emailChanged
//            |  expired | invalid | failed
//   newPassword ─savePassword─> passwordChanged | expired | invalid | newPassword (with an error)
//   failed ─retry─> checking
enum class AuthActionView {
  checking,
  newPassword,
  passwordChanged,
  emailConfirmed,
  alreadyConfirmed,
  emailRestored,
  emailChanged,
  expired,
  invalid,
  failed,
};

struct AuthActionState {
  AuthActionView view = AuthActionView::checking;
  std::optional<AuthActionMode> mode;
  std::optional<QString> email;
  bool signedIn = false;  // whether an account was signed in when the last step finished
  bool busy = false;      // a password save or a sign-out runs
  std::optional<QString> errorMessage;

  friend bool operator==(const AuthActionState&, const AuthActionState&) = default;
};

// The mode text and the action code, exactly as the route took them from the query.
using AuthActionKey = std::pair<std::optional<QString>, std::optional<QString>>;

namespace detail {
// One answer to "is anyone signed in?", given once.
class SignedInProbe final : public QObject {
  Q_OBJECT

 public:
  void answer(bool value);
  QCoro::Task<bool> result();

  std::optional<bool> value;
  state::ProviderSubscription subscription;
  base::ScheduledTask limit;

 signals:
  void answered();
};
}  // namespace detail

// Checks an e-mail action link with the authentication service, applies it (or, for a password reset,
// verifies it and later sets the new password), and tells whether someone is signed in. Each backend call
// runs beside a signed-in probe (the auth state's answer, false after 5 seconds or on disposal).
class AuthActionController final : public state::Notifier<AuthActionState> {
 public:
  static constexpr std::chrono::seconds kProbeLimit{5};

  explicit AuthActionController(AuthActionKey key) : key_(std::move(key)) {}

  QCoro::Task<void> savePassword(QString newPassword);
  QCoro::Task<void> retry();
  QCoro::Task<void> signOutFirst();

 protected:
  AuthActionState build() override;

 private:
  std::shared_ptr<detail::SignedInProbe> startProbe();
  QCoro::Task<void> check(AuthActionMode mode, QString code);
  QCoro::Task<void> verifyEmail(QString code, std::shared_ptr<detail::SignedInProbe> probe);
  QCoro::Task<void> applyEmailChange(QString code, AuthActionOperation operation, AuthActionView view,
                                     std::shared_ptr<detail::SignedInProbe> probe);
  QCoro::Task<void> showFailure(AuthActionMode mode, AuthActionFailure failure,
                                std::shared_ptr<detail::SignedInProbe> probe);
  QCoro::Task<void> record(std::exception_ptr error, QString reason);
  QCoro::Task<void> bestEffort(std::function<QCoro::Task<void>()> step, QString reason);
  void setView(AuthActionView view, bool signedIn);
  // The same, with the address the link is about.
  void setView(AuthActionView view, bool signedIn, std::optional<QString> email);

  AuthActionKey key_;
  std::shared_ptr<Telemetry> telemetry_;  // read at the start of each operation
  std::vector<std::weak_ptr<detail::SignedInProbe>> probes_;
};

// Auto-dispose; two screens with the same key share one controller.
extern const state::NotifierProviderFamily<AuthActionKey, AuthActionController> authActionControllerProvider;

}  // namespace larkspan
