#pragma once

#include "features/invites/presentation/invite_join_controller.h"
#include "features/invites/presentation/invite_join_state.h"
#include "features/invites/presentation/invite_routes.h"
#include "features/invites/presentation/join_method_form.h"
#include "platform/state/consumer_widget.h"
#include "platform/state/notifier_provider.h"

#include <QPointer>

namespace larkspan {

class AuthLayout;

// Finishing joining without a token, for an account that is still an invite's placeholder (the app was
// restarted mid-way). Does not navigate when joined: the released gate moves the new member on.
class FinishJoiningScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  FinishJoiningScreen(state::ProviderContainer& container, InviteRoutes routes, QWidget* parent = nullptr);

  AuthLayout* authLayout() const { return layout_; }
  JoinMethodForm* form() const { return form_; }

  // Signs out, ignoring a failure, then goes to the sign-in page.
  void backToSignIn();

 protected:
  void build() override;

 private:
  std::shared_ptr<InviteJoinController> controller();

  InviteRoutes routes_;
  state::NotifierProvider<InviteJoinController> provider_;
  QString bodyKey_;
  QString footerKey_;
  bool wide_ = false;
  QPointer<JoinMethodForm> form_;
  AuthLayout* layout_;
};

}  // namespace larkspan
