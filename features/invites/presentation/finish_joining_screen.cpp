/*
 * Shows the join flow without a token, for an account that has still to choose its sign-in.
 * build() watches the controller's state, picks a body for the step and sets a footer to go with
 * it.
 */
#include "features/invites/presentation/finish_joining_screen.h"

#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "features/invites/presentation/join_outcome_views.h"

namespace larkspan {

namespace {
using S = InviteJoinStep;
}  // namespace

FinishJoiningScreen::FinishJoiningScreen(state::ProviderContainer& container, InviteRoutes routes,
                                         QWidget* parent)
    : JoinFlowScreen(container, std::move(routes), std::nullopt, parent) {
  // A virtual call made in the base constructor would not reach this class's build(), so the first
  // rebuild is made here.
  rebuild();
}

void FinishJoiningScreen::backToSignIn() {
  signOutThenGo(routes().signIn);
}

void FinishJoiningScreen::build() {
  const InviteJoinState state = watch(provider());
  const QString message = state.errorMessage.value_or(QString());
  const auto back = [this] { backToSignIn(); };
  switch (state.step) {
    case S::stranded:
      setBody(state.toString(), [&] { return strandedBody(message); });
      break;
    case S::signInInstead:
      setBody(state.toString(), [&] {
        return signInInsteadView(message, back, QStringLiteral("Back to sign in"), back, wide());
      });
      break;
    case S::ended:
      setBody(state.toString(), [&] {
        return endedView(
            message, new InviteSecondaryLink(QStringLiteral("Back to sign in"), back, false, wide()), wide());
      });
      break;
    // The steps not named above share the form under one key, from choosing through linking to
    // completing and joined. The return below keeps the form's footer from being replaced with
    // none.
    default:
      showForm(QStringLiteral("form"), QStringLiteral("Finish joining"),
               QStringLiteral("Choose how you'll sign in to Larkspan."), state);
      showFormFooter(state);
      return;
  }
  setFooter(QStringLiteral("none"), [] { return nullptr; });
}

}  // namespace larkspan
