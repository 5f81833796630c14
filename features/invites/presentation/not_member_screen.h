#pragma once

#include "features/auth/presentation/widgets/delete_account_link.h"
#include "features/invites/presentation/invite_routes.h"
#include "features/invites/presentation/not_member_view.h"
#include "platform/state/provider_container.h"

#include <QPointer>
#include <QWidget>

namespace larkspan {

class AuthLayout;

// The page where the gate sends a signed-in account with a sign-in method but no membership: finish joining,
// sign out, or delete the account.
class NotMemberScreen : public QWidget {
  Q_OBJECT

 public:
  NotMemberScreen(state::ProviderContainer& container, InviteRoutes routes, QWidget* parent = nullptr);

  NotMemberView* view() const { return view_; }
  DeleteAccountLink* deleteLink() const { return delete_; }

 private:
  void arrange(bool wide);

  state::ProviderContainer& container_;
  InviteRoutes routes_;
  bool busy_ = false;
  QPointer<NotMemberView> view_;
  QPointer<DeleteAccountLink> delete_;
  AuthLayout* layout_;
};

}  // namespace larkspan
