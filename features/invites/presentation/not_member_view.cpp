/*
 * Shows the not-a-member block and rebuilds it from the controller's state. A press starts one of
 * the coroutines below, which calls the controller; the controller's state changes lead back to
 * build(), which replaces the whole InviteStatusView. When the call answers true, the coroutine
 * runs the matching callback from the config.
 */
#include "features/invites/presentation/not_member_view.h"

#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/invites/presentation/invite_icons.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "features/invites/presentation/not_member_controller.h"

#include <QVBoxLayout>

namespace larkspan {

NotMemberView::NotMemberView(state::ProviderContainer& container, Config config, QWidget* parent)
    : ConsumerWidget(container, parent), config_(std::move(config)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void NotMemberView::build() {
  // Watching, rather than reading once, is what makes a later state change run build() again.
  const NotMemberState state = watch(notMemberControllerProvider);
  const bool busy = state.busy();
  std::vector<QWidget*> actions;
  // Pushed first, so the error comes before the buttons in the list of actions.
  if (state.errorMessage)
    actions.push_back(new InlineError(*state.errorMessage));
  // While either request runs, both buttons get an empty handler, since the two actions exclude
  // each other.
  finish_ = new AuthPrimaryButton(
      QStringLiteral("Finish joining"), busy ? std::function<void()>() : [this] { finishJoining(); },
      config_.wide);
  auto* label = new BusyButtonLabel(finish_, QStringLiteral("Finish joining"),
                                    {.progressColor = std::nullopt,
                                     .busySemanticLabel = QStringLiteral("Finishing joining"),
                                     .semanticLabel = std::nullopt,
                                     .baseStyle = std::nullopt});
  // Follows finishing, not busy: during a sign-out this button loses its handler but shows no
  // progress.
  label->setBusy(state.finishing);
  actions.push_back(finish_);
  signOut_ = new InviteOutlinedButton(
      QStringLiteral("Sign out"), busy ? std::function<void()>() : [this] { signOut(); }, config_.wide);
  actions.push_back(signOut_);
  auto* next =
      new InviteStatusView(inviteIcon(InviteIcon::personOff), QStringLiteral("This account isn't a member"),
                           config_.texts.message, config_.texts.detail, actions, config_.wide);
  if (view_) {
    delete layout()->replaceWidget(view_, next);  // the old layout item is ours to free
    // Deleted later and not at once, because a press on one of the old view's own buttons can lead
    // to this rebuild while that button is still handling it.
    view_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  view_ = next;
  // Called on each build, even when the value is the same as before, so the receiver has to accept
  // repeats.
  if (config_.onBusyChanged)
    config_.onBusyChanged(busy);
}

QCoro::Task<void> NotMemberView::finishJoining() {
  // The widget may be destroyed during the await; the guarded pointer is then null and the
  // callback is skipped.
  QPointer<NotMemberView> self(this);
  auto controller = container().notifier(notMemberControllerProvider);
  const bool done = co_await controller->finishJoining();
  if (done && self && self->config_.onFinished)
    self->config_.onFinished();
}

QCoro::Task<void> NotMemberView::signOut() {
  QPointer<NotMemberView> self(this);
  auto controller = container().notifier(notMemberControllerProvider);
  const bool signedOut = co_await controller->signOut();
  // A failed sign-out needs nothing here: the controller puts its error in the state, and build()
  // shows it.
  if (signedOut && self && self->config_.onSignedOut)
    self->config_.onSignedOut();
}

}  // namespace larkspan
