#pragma once

#include "features/invites/presentation/invite_layout_parts.h"

#include <functional>

namespace larkspan {

// The three views that end a join that did not finish: the credential belongs to an account already, the
// seat ran out (or the link was turned off) after a method was linked, or the placeholder account is gone.
InviteStatusView* signInInsteadView(const QString& message, std::function<void()> onSignIn,
                                    const QString& secondaryLabel, std::function<void()> onSecondary,
                                    bool wide);
// Titled "The invite was turned off" for the revoked failure's message, else "Your invite ran out".
InviteStatusView* strandedView(const QString& message, std::function<void()> onDelete,
                               std::function<void()> onSignOut, bool wide);
InviteStatusView* endedView(const QString& message, QWidget* action, bool wide);

}  // namespace larkspan
