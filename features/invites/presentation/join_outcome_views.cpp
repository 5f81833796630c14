/*
 * Builds the closing views of an unfinished join, each an InviteStatusView filled with an icon, a
 * title, the given message and its actions. The functions keep no state: callbacks are moved into
 * the new buttons, and the caller places the returned view, which gets no parent here.
 */
#include "features/invites/presentation/join_outcome_views.h"

#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/presentation/invite_icons.h"

namespace larkspan {

InviteStatusView* signInInsteadView(const QString& message, std::function<void()> onSignIn,
                                    const QString& secondaryLabel, std::function<void()> onSecondary,
                                    bool wide) {
  return new InviteStatusView(inviteIcon(InviteIcon::personOutline),
                              QStringLiteral("You already have an account"), message, std::nullopt,
                              {new AuthPrimaryButton(QStringLiteral("Sign in"), std::move(onSignIn), wide),
                               new InviteSecondaryLink(secondaryLabel, std::move(onSecondary), false, wide)},
                              wide);
}

InviteStatusView* strandedView(const QString& message, std::function<void()> onDelete,
                               std::function<void()> onSignOut, bool wide) {
  // The case is told by comparing texts, not by a code. The caller has to pass the exact text of
  // inviteFailureMessage for the revoked code; any other wording gets the title for an invite that
  // ran out.
  const bool revoked = message == inviteFailureMessage(InviteFailureCode::revoked);
  return new InviteStatusView(
      inviteIcon(InviteIcon::errorOutline),
      revoked ? QStringLiteral("The invite was turned off") : QStringLiteral("Your invite ran out"), message,
      QStringLiteral(
          "This account was made but isn't a member. Delete it, then join again through a new invite "
          "link."),
      {new InviteOutlinedButton(QStringLiteral("Delete this account"), std::move(onDelete), wide),
       new InviteSecondaryLink(QStringLiteral("Sign out"), std::move(onSignOut), true, wide)},
      wide);
}

// The caller brings a finished widget as the single action, so its label and what it does are
// decided there, unlike in the two views above.
InviteStatusView* endedView(const QString& message, QWidget* action, bool wide) {
  return new InviteStatusView(inviteIcon(InviteIcon::linkOff), QStringLiteral("Joining didn't finish"),
                              message, std::nullopt, {action}, wide);
}

}  // namespace larkspan
