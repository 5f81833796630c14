/*
 * Wires the circle features' state together as providers that recompute when something they watch
 * changes. The signed-in uid selects an inbox stream, and the inbox in turn decides which circles
 * may be read: details, members and activity open their live reads only through that check.
 * Further providers derive from these, such as the listed circles, those ready to archive,
 * archived totals and the partner in a direct circle. With no uid the streams yield an empty value
 * at once, so screens see a loaded, empty state and not an endless wait.
 */
#include "features/circles/domain/circle_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/firebase/storage_download_url_native.h"
#include "features/circles/data/circle_photo_download.h"
#include "features/circles/data/firebase_circle_repository.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/storage/storage.h"

#include <algorithm>

namespace larkspan {

namespace {

// Stands before the providers because objects at namespace scope in one file are initialised in
// order of definition. circleRepositoryProvider and keptActiveProvider leave it out, so they
// outlive their watchers.
const state::ProviderOptions kAutoDispose{.autoDispose = true};

// Whether the member's loaded inbox holds the circle.
bool inboxHolds(const state::AsyncValue<std::vector<CircleInbox>>& inbox, const QString& circleId) {
  // No data means the inbox has not loaded, which counts as not holding the circle: access starts
  // closed and opens with the list.
  const auto* entries = inbox.data();
  return entries && std::any_of(entries->begin(), entries->end(),
                                [&](const CircleInbox& entry) { return entry.id == circleId; });
}

// The listed inbox when loaded, else nothing.
std::vector<CircleInbox> loadedListed(state::Ref& ref) {
  // Goes through the watched provider, so a caller reruns when the list changes. An empty result
  // can therefore mean either no circles or not loaded yet.
  const auto listed = ref.watch(listedCirclesProvider);
  return listed.data() ? *listed.data() : std::vector<CircleInbox>();
}

// A circle-scoped live read, only while the access rule allows the circle; one `denied` value otherwise.
template <class T, class Read>
state::Stream<T> whileAccessible(state::Ref& ref, const QString& circleId, T denied, Read read) {
  // Access is watched before the repository is touched, so no listener is opened for a refused
  // circle. When access is lost the calling provider reruns and its live read is replaced by the
  // denied value.
  if (!ref.watch(circleAccessProvider(circleId)))
    return state::Stream<T>::just(std::move(denied));
  return read(*ref.watch(circleRepositoryProvider));
}

}  // namespace

// One repository is shared by the reads in this file; it is rebuilt only if the Firestore or
// functions object it watches changes.
const state::Provider<std::shared_ptr<CircleRepository>> circleRepositoryProvider{
    "circleRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<CircleRepository> {
      return std::make_shared<FirebaseCircleRepository>(ref.watch(firebaseFirestoreProvider),
                                                        ref.watch(firebaseFunctionsProvider));
    }};

const state::StreamProvider<std::vector<CircleInbox>> myCirclesProvider{
    "myCirclesProvider",
    [](state::Ref ref) {
      const auto uid = ref.watch(connectionUidProvider);
      // An empty list, not a missing stream, so that watchers such as circleAccessProvider get a
      // loaded answer while signed out.
      if (!uid)
        return state::Stream<std::vector<CircleInbox>>::just({});
      return ref.watch(circleRepositoryProvider)->watchInbox(*uid);
    },
    kAutoDispose};

const state::Provider<state::AsyncValue<std::vector<CircleInbox>>> listedCirclesProvider{
    "listedCirclesProvider",
    [](state::Ref ref) {
      return ref.watch(myCirclesProvider).map([](const std::vector<CircleInbox>& inbox) {
        // Hidden entries are dropped only from this view. circleAccessProvider looks at the full
        // inbox, so a hidden circle can still be opened.
        std::vector<CircleInbox> listed;
        listed.reserve(inbox.size());
        std::copy_if(inbox.begin(), inbox.end(), std::back_inserter(listed),
                     [](const CircleInbox& entry) { return !entry.hidden; });
        return listed;
      });
    },
    kAutoDispose};

const state::ProviderFamily<QString, bool> circleAccessProvider{
    "circleAccessProvider",
    [](state::Ref ref, QString circleId) {
      if (!ref.watch(connectionUidProvider))
        return false;
      // Watches the yes or no for this one circle and not the whole list. Otherwise a change to
      // some other inbox entry would rerun this provider.
      return ref.watch(
          myCirclesProvider.select([circleId](const state::AsyncValue<std::vector<CircleInbox>>& inbox) {
            return inboxHolds(inbox, circleId);
          }));
    },
    kAutoDispose};

const state::StreamProviderFamily<QString, std::optional<Circle>> circleDetailsProvider{
    "circleDetailsProvider",
    [](state::Ref ref, QString circleId) {
      // The reader may capture by reference because whileAccessible calls it before returning and
      // does not store it. The denied value is an empty optional, so watchers have to handle a
      // loaded result without a circle.
      return whileAccessible(ref, circleId, std::optional<Circle>(),
                             [&](CircleRepository& repository) { return repository.watchCircle(circleId); });
    },
    kAutoDispose};

const state::StreamProviderFamily<QString, std::vector<CircleMember>> circleMembersProvider{
    "circleMembersProvider",
    [](state::Ref ref, QString circleId) {
      return whileAccessible(ref, circleId, std::vector<CircleMember>(),
                             [&](CircleRepository& repository) { return repository.watchMembers(circleId); });
    },
    kAutoDispose};

const state::StreamProviderFamily<QString, std::vector<CircleActivity>> circleActivityProvider{
    "circleActivityProvider",
    [](state::Ref ref, QString circleId) {
      return whileAccessible(ref, circleId, std::vector<CircleActivity>(), [&](CircleRepository& repository) {
        return repository.watchActivity(circleId);
      });
    },
    kAutoDispose};

const state::StreamProvider<std::vector<CircleInvitation>> circleInvitationsProvider{
    "circleInvitationsProvider",
    [](state::Ref ref) {
      const auto uid = ref.watch(connectionUidProvider);
      if (!uid)
        return state::Stream<std::vector<CircleInvitation>>::just({});
      return ref.watch(circleRepositoryProvider)->watchInvitations(*uid);
    },
    kAutoDispose};

// Covers are at most 52 logical pixels wide; this leaves room for a display scale of 4.
constexpr int kCoverPhotoSide = 208;

const state::FutureProviderFamily<QString, QImage> circlePhotoProvider{
    "circlePhotoProvider",
    [](state::Ref ref, QString path) -> QCoro::Task<QImage> {
      // Both dependencies are taken before the first co_await, while the provider is still being
      // built. A failure in either later step leaves the coroutine as an exception and becomes the
      // provider's error.
      const auto storage = ref.watch(firebaseStorageProvider);
      const auto network = ref.watch(httpClientProvider);
      const fb::storage::Reference reference = storage->ref(path);
      const QString address = co_await storageDownloadUrl(reference);
      const QUrl url(address);
      co_return co_await downloadCirclePhoto(network, url, kCoverPhotoSide);
    },
    kAutoDispose};

// Pending circle invitations plus incoming connection requests, each list counting once it is loaded.
const state::Provider<int> pendingInvitationsCountProvider{
    "pendingInvitationsCountProvider",
    [](state::Ref ref) {
      // With two circle invitations loaded and the requests still loading the count is 2; once
      // three requests arrive it becomes 5.
      const auto invitations = ref.watch(circleInvitationsProvider);
      const auto requests = ref.watch(incomingRequestsProvider);
      return (invitations.data() ? static_cast<int>(invitations.data()->size()) : 0) +
             (requests.data() ? static_cast<int>(requests.data()->size()) : 0);
    },
    kAutoDispose};

// Keeps each id once and skips setState for a repeat, so watchers are not rerun for nothing. The
// list is copied, extended and handed over whole, since setState is what publishes a change.
void KeptActive::keep(const QString& circleId) {
  if (std::find(state().begin(), state().end(), circleId) != state().end())
    return;
  std::vector<QString> next = state();
  next.push_back(circleId);
  setState(std::move(next));
}

const state::NotifierProvider<KeptActive> keptActiveProvider{QStringLiteral("keptActiveProvider")};

// Lists circles whose event has ended, that are not archived and that the member has not chosen to
// keep. Without a time it uses the clock at the moment it runs; the passing of time alone does not
// rerun it.
const state::ProviderFamily<std::optional<QDateTime>, std::vector<CircleInbox>> archiveReadyProvider{
    "archiveReadyProvider",
    [](state::Ref ref, std::optional<QDateTime> at) {
      const DateTime now = DateTime::fromQDateTime(at.value_or(QDateTime::currentDateTime()));
      const std::vector<QString> kept = ref.watch(keptActiveProvider);
      std::vector<CircleInbox> ready;
      for (const auto& entry : loadedListed(ref)) {
        // The comparison is strict: at 12:00 an event that ended at 11:59 is ready, and one ending
        // at exactly 12:00 is not. Entries without an end time never qualify.
        if (!entry.archivedAt && entry.eventEndsAt && *entry.eventEndsAt < now &&
            std::find(kept.begin(), kept.end(), entry.id) == kept.end())
          ready.push_back(entry);
      }
      // Earliest end first. The comparator may dereference both end times only because the filter
      // above admitted no entry without one; keep the two in step.
      std::sort(ready.begin(), ready.end(),
                [](const CircleInbox& a, const CircleInbox& b) { return *a.eventEndsAt < *b.eventEndsAt; });
      return ready;
    },
    kAutoDispose};

const state::Provider<ArchivedHoldings> archivedHoldingsProvider{
    "archivedHoldingsProvider",
    [](state::Ref ref) {
      ArchivedHoldings holdings;
      // The circle count comes from the inbox alone, while photos are added as details load. Three
      // archived circles with two loaded, holding 10 and 5 photos, give 3 circles and 15 photos
      // for now.
      for (const auto& entry : loadedListed(ref)) {
        if (!entry.archivedAt)
          continue;
        ++holdings.circles;
        // Watching inside the loop keeps one live details read open for each archived circle and
        // reruns the sum when any of them changes.
        const auto details = ref.watch(circleDetailsProvider(entry.id));
        // The first test covers details that have not loaded, the second a loaded answer without a
        // circle.
        if (details.data() && *details.data())
          holdings.photos += (*details.data())->photoCount;
      }
      return holdings;
    },
    kAutoDispose};

const state::Provider<std::optional<QString>> circleMemberUidProvider{
    "circleMemberUidProvider", [](state::Ref ref) { return ref.watch(connectionUidProvider); }, kAutoDispose};

const state::ProviderFamily<QString, state::AsyncValue<std::optional<Profile>>> circlePersonProfileProvider{
    "circlePersonProfileProvider",
    [](state::Ref ref, QString uid) { return ref.watch(personProfileProvider(uid)); }, kAutoDispose};

// Reads the connection documents until the connection lists are read by their own area.
const state::StreamProvider<std::vector<QString>> circleConnectionUidsProvider{
    "circleConnectionUidsProvider",
    [](state::Ref ref) {
      const auto uid = ref.watch(connectionUidProvider);
      if (!uid)
        return state::Stream<std::vector<QString>>::just({});
      // Firestore omits documents that lack the ordering field, so a connection without `since`
      // does not appear here. The order is ascending.
      auto query = ref.watch(firebaseFirestoreProvider)
                       ->collection(QStringLiteral("users/%1/connections").arg(*uid))
                       .orderBy(QStringLiteral("since"));
      return state::Stream<std::vector<QString>>(
          [query](state::StreamObserver<std::vector<QString>> observer) {
            // The registration is shared with the cancel function below, which removes the
            // listener when the subscription ends.
            auto registration = std::make_shared<fb::firestore::ListenerRegistration>(
                query.addSnapshotListener([observer](const fb::firestore::QuerySnapshot& snapshot,
                                                     const fb::firestore::FirestoreException* error) {
                  if (error) {
                    // Handlers are optional in an observer, and calling an empty std::function
                    // would throw, hence the test before each call.
                    if (observer.onError)
                      observer.onError(std::make_exception_ptr(*error));
                    return;
                  }
                  // Every snapshot yields the complete list again, not the changes, and the
                  // document ids serve as the uids.
                  std::vector<QString> uids;
                  for (const auto& document : snapshot.documents())
                    uids.push_back(document.id());
                  if (observer.onData)
                    observer.onData(std::move(uids));
                }));
            return state::StreamSubscription([registration] { registration->remove(); });
          });
    },
    kAutoDispose};

const state::ProviderFamily<QString, std::optional<QString>> directPartnerProvider{
    "directPartnerProvider",
    [](state::Ref ref, QString circleId) -> std::optional<QString> {
      const auto me = ref.watch(connectionUidProvider);
      const auto details = ref.watch(circleDetailsProvider(circleId));
      // Signed out, still loading, no such circle and not direct all give the same empty answer,
      // so a caller cannot tell them apart. The members are watched only after this test.
      if (!me || !details.data() || !*details.data() || !(*details.data())->isDirect)
        return std::nullopt;
      const auto members = ref.watch(circleMembersProvider(circleId));
      if (!members.data())
        return std::nullopt;
      std::vector<QString> others;
      for (const auto& member : *members.data()) {
        if (member.uid != *me)
          others.push_back(member.uid);
      }
      // When the partner is no longer a member, the list cannot name them, so the member's own
      // inbox entry does. The memberCount test matters because an empty list alone may also be a
      // denied read: with a count of 2 and no others listed, the result stays empty.
      if (others.empty() && (*details.data())->memberCount == 1) {
        const auto inbox = ref.watch(myCirclesProvider);
        if (const auto* entries = inbox.data()) {
          for (const auto& entry : *entries) {
            if (entry.id == circleId)
              return entry.directPartnerUid;
          }
        }
        return std::nullopt;
      }
      // Members {me, A} give A. With {me, A, B} there is no single partner, and nothing is
      // returned instead of a guess.
      if (others.size() == 1)
        return others.front();
      return std::nullopt;
    },
    kAutoDispose};

}  // namespace larkspan
