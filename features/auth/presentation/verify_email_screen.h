#pragma once

#include "core/widgets/inline_error.h"
#include "features/auth/presentation/auth_routes.h"
#include "features/auth/presentation/verify_email_controller.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/resend_link_button.h"
#include "platform/base/scheduler.h"
#include "platform/state/consumer_widget.h"

#include <QLabel>
#include <QPointer>

namespace larkspan {

class AuthLayout;
class TextNavBar;

// The page that holds an account whose e-mail is not confirmed yet: where the link went, "I've opened the
// link", a resend with its cooldown, signing out and deleting the account. It checks the account every
// 5 seconds and when the application comes back to the front, only while it is the top page and the
// application is active.
class VerifyEmailScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kCheckInterval{5};

  VerifyEmailScreen(state::ProviderContainer& container, AuthRoutes routes, QWidget* parent = nullptr);

  AuthLayout* authLayout() const { return layout_; }
  TextNavBar* topBar() const { return topBar_; }
  AuthPrimaryButton* openedButton() const { return opened_; }
  ResendLinkButton* resendButton() const { return resend_; }
  InlineError* errorRow() const { return error_; }
  QLabel* leadText() const { return lead_; }
  // The live region of the notice; empty text when there is none.
  QLabel* noticeRow() const { return notice_; }

  // The application's lifecycle as the platform reports it; tests report it themselves.
  void setApplicationState(Qt::ApplicationState state);

 protected:
  void build() override;

 private:
  void arrange();
  void scheduleTick();
  void backgroundCheck();
  bool isTopPage() const;
  QCoro::Task<void> back();

  AuthRoutes routes_;
  VerifyEmailState state_;
  std::optional<QString> email_;
  std::optional<QDateTime> sentAt_;
  std::optional<Qt::ApplicationState> applicationState_;

  AuthLayout* layout_ = nullptr;
  TextNavBar* topBar_ = nullptr;
  QPointer<AuthPrimaryButton> opened_;
  QPointer<ResendLinkButton> resend_;
  QPointer<InlineError> error_;
  QPointer<QLabel> lead_;
  QPointer<QLabel> notice_;
  base::ScheduledTask tick_;
};

}  // namespace larkspan
