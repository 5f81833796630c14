#pragma once

#include "features/invites/presentation/join_flow_screen.h"

#include <optional>

class QNetworkAccessManager;

namespace larkspan {

// The landing page of an invite link: previews the invite, lets the newcomer accept it, choose a sign-in
// method and finish, and tells signed-in people what the invite means for them. Shows the body by the join
// step and, before accepting, by the gate's status; goes to the circles once joined.
class InviteScreen : public JoinFlowScreen {
  Q_OBJECT

 public:
  InviteScreen(state::ProviderContainer& container, InviteRoutes routes, QString token,
               QWidget* parent = nullptr);

  // What the body shows: "form", "member", "notMember", "checking", "valid", "unusable", "signInInstead",
  // "stranded" or "ended".
  QString bodyKind() const { return bodyKind_; }

 protected:
  void build() override;

 private:
  void show(const InviteJoinState& state, int gateStatus);
  QWidget* makeBody(const QString& kind, const InviteJoinState& state);
  QWidget* validView(const InviteJoinState& state);

  std::optional<InviteJoinStep> lastStep_;
  QString bodyKind_;
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace larkspan
