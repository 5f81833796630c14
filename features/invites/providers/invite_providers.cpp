/*
 * Builds the invite and membership repositories on Firebase and derives from them what the
 * signed-in user may see and do. Sign-in state, membership and profile flow into the gated uid and
 * the group-invite permission. The selected uid alone drives the link stream, and the links in
 * turn drive the allowance. As providers are watched rather than read once, a change upstream
 * reruns what depends on it.
 */
#include "features/invites/domain/invite_providers.h"

#include "core/firebase/firebase_providers.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/data/firebase_invite_repository.h"
#include "features/invites/data/firestore_membership_repository.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/base/scheduler.h"

namespace larkspan {

const state::Provider<std::shared_ptr<MembershipRepository>> membershipRepositoryProvider{
    "membershipRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<MembershipRepository> {
      return std::make_shared<FirestoreMembershipRepository>(ref.watch(firebaseFirestoreProvider));
    }};

const state::StreamProvider<std::optional<Membership>> currentMembershipProvider{
    "currentMembershipProvider", [](state::Ref ref) {
      return signedInRecord<Membership>(ref, [&ref](const QString& uid) {
        return ref.watch(membershipRepositoryProvider)->watchMembership(uid);
      });
    }};

const state::Provider<std::optional<QString>> connectionUidProvider{
    "connectionUidProvider",
    [](state::Ref ref) -> std::optional<QString> {
      return memberGateUid(ref.watch(authStateProvider), ref.watch(currentMembershipProvider),
                           ref.watch(currentProfileProvider));
    },
    {.autoDispose = true}};

const state::Provider<std::shared_ptr<InviteRepository>> inviteRepositoryProvider{
    "inviteRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<InviteRepository> {
      return std::make_shared<FirebaseInviteRepository>(ref.watch(firebaseFunctionsProvider),
                                                        ref.watch(firebaseFirestoreProvider));
    }};

const state::StreamProvider<std::vector<InviteLink>> myInviteLinksProvider{
    "myInviteLinksProvider",
    [](state::Ref ref) {
      using Links = std::vector<InviteLink>;
      // Selecting the uid keeps the link stream open when other parts of the sign-in state change.
      // The result has three cases: no value yet, a value holding no uid, and a uid.
      const auto auth = ref.watch(authStateProvider.select(authUidOf));
      if (auth.hasError())
        return state::Stream<Links>::failing(auth.error()->exception());
      const auto* uid = auth.value();
      // Sign-in state is not known yet, so the stream stays silent and listeners keep loading
      // instead of seeing an empty list.
      if (!uid)
        return state::Stream<Links>::never();
      // Known to be signed out: an empty list is the real answer here.
      if (!*uid)
        return state::Stream<Links>::just({});
      return ref.watch(inviteRepositoryProvider)->watchInviteLinks(**uid);
    },
    {.autoDispose = true}};

const state::FutureProvider<InviteAllowance> myInviteAllowanceProvider{
    "myInviteAllowanceProvider",
    [](state::Ref ref) -> QCoro::Task<InviteAllowance> {
      auto repository = ref.watch(inviteRepositoryProvider);
      // The values of these two watches are unused; they make a change of sign-in state or of the
      // links fetch the allowance again.
      ref.watch(authStateProvider);
      ref.watch(myInviteLinksProvider);
      // One refetch is scheduled per run. When it fires, invalidating the provider leads to a new
      // run, which schedules the next.
      auto refetch = std::make_shared<base::ScheduledTask>(
          ref.scheduler().schedule(QStringLiteral("invites.allowance-refetch"), kInviteAllowanceRefetch,
                                   [ref]() mutable { ref.invalidateSelf(); }));
      // Without this a refetch left from a disposed run could still invalidate the provider.
      ref.onDispose([refetch] { refetch->cancel(); });
      co_return co_await repository->getInviteAllowance();
    },
    {.autoDispose = true, .retry = state::RetryPolicy::custom(noInviteAllowanceRetry)}};

const state::Provider<bool> canCreateGroupInvitesProvider{
    "canCreateGroupInvitesProvider",
    [](state::Ref ref) {
      return canCreateGroupInvites(ref.watch(authStateProvider), ref.watch(currentMembershipProvider),
                                   groupInviteAdminEmail());
    },
    {.autoDispose = true}};

}  // namespace larkspan
