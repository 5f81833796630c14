#pragma once

#include "features/invites/presentation/invite_join_controller.h"
#include "features/invites/presentation/invite_join_state.h"
#include "features/invites/presentation/invite_routes.h"
#include "features/invites/presentation/join_method_form.h"
#include "platform/state/consumer_widget.h"
#include "platform/state/notifier_provider.h"

#include <QPointer>

#include <optional>

class QNetworkAccessManager;

namespace larkspan {

class AuthLayout;

// The landing page of an invite link: previews the invite, lets the newcomer accept it, choose a sign-in
// method and finish, and tells signed-in people what the invite means for them. Shows the body by the join
// step and, before accepting, by the gate's status; goes to the circles once joined.
class InviteScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  InviteScreen(state::ProviderContainer& container, InviteRoutes routes, QString token,
               QWidget* parent = nullptr);

  AuthLayout* authLayout() const { return layout_; }
  JoinMethodForm* form() const { return form_; }
  // What the body shows: "form", "member", "notMember", "checking", "valid", "unusable", "signInInstead",
  // "stranded" or "ended".
  QString bodyKind() const { return bodyKind_; }

 protected:
  void build() override;

 private:
  void show(const InviteJoinState& state, int gateStatus);
  QWidget* makeBody(const QString& kind, const InviteJoinState& state);
  QWidget* makeFooter(const InviteJoinState& state);
  QWidget* validView(const InviteJoinState& state);
  void goTo(const QString& location);
  std::shared_ptr<InviteJoinController> controller();

  InviteRoutes routes_;
  QString token_;
  state::NotifierProvider<InviteJoinController> provider_;
  std::optional<InviteJoinStep> lastStep_;
  QString bodyKind_;
  QString bodyKey_;
  QString footerKey_;
  bool wide_ = false;
  QPointer<JoinMethodForm> form_;
  QNetworkAccessManager* network_ = nullptr;
  AuthLayout* layout_;
};

}  // namespace larkspan
