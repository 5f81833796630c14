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
class InviteStatusView;

// What the invite and finish-joining pages share around their join controller: the sign-in style frame
// rebuilt when the window turns wide or narrow, the method form wired to the controller, the footer of the
// form's steps, the stranded view, and leaving for a location after a sign-out. A subclass shows its body
// and footer through setBody and setFooter, keyed so that an unchanged key keeps what is shown, and calls
// rebuild() once it is constructed.
class JoinFlowScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  AuthLayout* authLayout() const { return layout_; }
  JoinMethodForm* form() const { return form_; }

 protected:
  JoinFlowScreen(state::ProviderContainer& container, InviteRoutes routes, std::optional<QString> token,
                 QWidget* parent);

  const InviteRoutes& routes() const { return routes_; }
  const state::NotifierProvider<InviteJoinController>& provider() const { return provider_; }
  std::shared_ptr<InviteJoinController> controller();
  bool wide() const { return wide_; }

  // Shows `body` unless `key` is the shown body's key; drops the form it replaces.
  void setBody(const QString& key, const std::function<QWidget*()>& body);
  // The method form for a form step: made under `key`, or the shown form given the new state.
  void showForm(const QString& key, const QString& title, const QString& message,
                const InviteJoinState& state);
  void setFooter(const QString& key, const std::function<QWidget*()>& footer);
  // At a form step: "Finish later" after a retryable completion failure, else "Cancel joining", enabled only
  // while the method may still be chosen.
  void showFormFooter(const InviteJoinState& state);

  // "Delete this account" opens the deletion page; "Sign out" signs out and goes to the sign-in page.
  InviteStatusView* strandedBody(const QString& message);
  // Signs out, ignoring a failure, then goes to `location` if this page is still there.
  void signOutThenGo(const QString& location);
  void goTo(const QString& location);

 private:
  InviteRoutes routes_;
  state::NotifierProvider<InviteJoinController> provider_;
  QString bodyKey_;
  QString footerKey_;
  bool wide_ = false;
  QPointer<JoinMethodForm> form_;
  AuthLayout* layout_;
};

// The state the form shows: joined looks like completing.
InviteJoinState formStateOf(InviteJoinState state);

}  // namespace larkspan
