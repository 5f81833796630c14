/*
 * Provides the member's connections, requests and blocked people as live lists, a combined
 * standing made from them, and profiles by uid. The list and profile streams depend on
 * connectionUidProvider, so a change of member replaces them, and without a member they answer at
 * once with an empty value. memberStandingProvider watches the four lists and therefore follows
 * refreshMemberLists() without being invalidated itself.
 */
#include "features/connections/domain/connection_providers.h"

#include "core/firebase/firebase_providers.h"
#include "features/connections/data/firebase_connection_repository.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"

namespace larkspan {

namespace {

// The list of the member gate's uid, or one empty list without a query while there is none.
template <class T, class Watch>
state::Stream<QList<T>> memberList(state::Ref& ref, Watch watch) {
  // Watched rather than read, so signing in or changing member runs the provider again with the
  // new uid.
  const std::optional<QString> uid = ref.watch(connectionUidProvider);
  // An empty list is a finished answer, so watchers see data here and not an endless loading
  // state. The repository is not even looked up.
  if (!uid)
    return state::Stream<QList<T>>::just({});
  return watch(*ref.watch(connectionRepositoryProvider), *uid);
}

}  // namespace

const state::Provider<std::shared_ptr<ConnectionRepository>> connectionRepositoryProvider{
    "connectionRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<ConnectionRepository> {
      return std::make_shared<FirebaseConnectionRepository>(ref.watch(firebaseFirestoreProvider),
                                                            ref.watch(firebaseFunctionsProvider));
    }};

const state::StreamProvider<QList<Connection>> myConnectionsProvider{
    "myConnectionsProvider",
    [](state::Ref ref) {
      return memberList<Connection>(ref, [](ConnectionRepository& repository, const QString& uid) {
        return repository.watchConnections(uid);
      });
    },
    {.autoDispose = true}};

const state::StreamProvider<QList<ConnectionRequest>> incomingRequestsProvider{
    "incomingRequestsProvider",
    [](state::Ref ref) {
      return memberList<ConnectionRequest>(ref, [](ConnectionRepository& repository, const QString& uid) {
        return repository.watchIncoming(uid);
      });
    },
    {.autoDispose = true}};

const state::StreamProvider<QList<ConnectionRequest>> outgoingRequestsProvider{
    "outgoingRequestsProvider",
    [](state::Ref ref) {
      return memberList<ConnectionRequest>(ref, [](ConnectionRepository& repository, const QString& uid) {
        return repository.watchOutgoing(uid);
      });
    },
    {.autoDispose = true}};

const state::StreamProvider<QList<BlockedPerson>> blockedPeopleProvider{
    "blockedPeopleProvider",
    [](state::Ref ref) {
      return memberList<BlockedPerson>(ref, [](ConnectionRepository& repository, const QString& uid) {
        return repository.watchBlocked(uid);
      });
    },
    {.autoDispose = true}};

namespace {

// Gives the list only when it is settled: a list that is reloading or has failed counts as
// unknown, even if older data is still held. failed is only ever set to true, so one flag can be
// passed through several calls and collects an error from any of them.
template <class T>
std::optional<QList<T>> current(const state::AsyncValue<QList<T>>& value, bool& failed) {
  if (value.hasError())
    failed = true;
  if (value.isLoading() || value.hasError() || !value.hasData())
    return std::nullopt;
  return *value.data();
}

}  // namespace

const state::Provider<MemberStanding> memberStandingProvider{
    "memberStandingProvider",
    [](state::Ref ref) {
      // Unknown and empty stay distinct. If connections has 3 entries and blocked fails,
      // connections holds those 3, blocked is nullopt and failed is true; with no member, all four
      // are present but empty.
      MemberStanding standing;
      standing.me = ref.watch(connectionUidProvider);
      bool failed = false;
      standing.lists.connections = current(ref.watch(myConnectionsProvider), failed);
      standing.lists.incoming = current(ref.watch(incomingRequestsProvider), failed);
      standing.lists.outgoing = current(ref.watch(outgoingRequestsProvider), failed);
      standing.lists.blocked = current(ref.watch(blockedPeopleProvider), failed);
      standing.lists.failed = failed;
      return standing;
    },
    {.autoDispose = true}};

void refreshMemberLists(state::ProviderContainer& container) {
  container.invalidate(myConnectionsProvider);
  container.invalidate(incomingRequestsProvider);
  container.invalidate(outgoingRequestsProvider);
  container.invalidate(blockedPeopleProvider);
}

const state::StreamProviderFamily<QString, std::optional<Profile>> personProfileProvider{
    "personProfileProvider",
    [](state::Ref ref, QString uid) {
      const std::optional<QString> member = ref.watch(connectionUidProvider);
      // A uid that cannot be a document id never reaches the repository. The answer is data
      // without a profile, which PersonProfileScreen shows as unavailable rather than as an error
      // to retry.
      if (!member || !isDocumentId(uid))
        return state::Stream<std::optional<Profile>>::just(std::nullopt);
      return ref.watch(profileRepositoryProvider)->watchProfile(uid);
    },
    {.autoDispose = true}};

}  // namespace larkspan
