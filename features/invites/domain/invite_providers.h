#pragma once

#include "features/auth/domain/auth_user.h"
#include "features/invites/domain/invite_repository.h"
#include "features/invites/domain/membership.h"
#include "platform/state/async_value.h"
#include "platform/state/future_provider.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// The invitation providers screens and controllers read; wired in features/invites/providers.

namespace larkspan {

// The one account that may make anonymous group links: lower case, no surrounding blanks (configuration).
QString groupInviteAdminEmail();

// The invite functions and links over the callable functions and the document database. Keep-alive.
extern const state::Provider<std::shared_ptr<InviteRepository>> inviteRepositoryProvider;

// The signed-in member's invite links, newest first, at most 100; empty when signed out. Auto-dispose.
extern const state::StreamProvider<std::vector<InviteLink>> myInviteLinksProvider;

// The member's allowance, fetched on every new auth value or links value and again 60 seconds after each
// fetch while watched. Never retried automatically. Auto-dispose.
extern const state::FutureProvider<InviteAllowance> myInviteAllowanceProvider;
inline constexpr std::chrono::seconds kInviteAllowanceRefetch{60};

// Whether the signed-in account may make anonymous group links. Never fails. Auto-dispose.
extern const state::Provider<bool> canCreateGroupInvitesProvider;

// The allowance's retry policy: never.
std::optional<std::chrono::milliseconds> noInviteAllowanceRetry(int retryCount,
                                                                const std::exception_ptr& error);

// The permission's rule: settled auth state and membership (not loading, refreshing or failed), a signed-in
// account whose own e-mail flag is verified, whose trimmed, lower-cased e-mail is `adminEmail`, and whose
// membership is its own and an administrator's.
bool canCreateGroupInvites(const state::AsyncValue<std::optional<AuthUser>>& auth,
                           const state::AsyncValue<std::optional<Membership>>& membership,
                           const QString& adminEmail);

}  // namespace larkspan
