#pragma once

#include "features/invites/presentation/join_flow_screen.h"

namespace larkspan {

// Finishing joining without a token, for an account that is still an invite's placeholder (the app was
// restarted mid-way). Does not navigate when joined: the released gate moves the new member on.
class FinishJoiningScreen : public JoinFlowScreen {
  Q_OBJECT

 public:
  FinishJoiningScreen(state::ProviderContainer& container, InviteRoutes routes, QWidget* parent = nullptr);

  // Signs out, ignoring a failure, then goes to the sign-in page.
  void backToSignIn();

 protected:
  void build() override;
};

}  // namespace larkspan
