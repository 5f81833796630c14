/*
 * Provides live event data: a repository over Firestore, streams for a circle's events, one event,
 * its RSVPs and the member's own events, and two notifier providers. The circle-scoped streams
 * pass one access check before they touch the repository, while the member's own events depend on
 * the member gate's uid instead. Because these inputs are watched, a change of access, uid or
 * repository builds the stream again.
 */
#include "features/events/domain/event_providers.h"

#include "core/firebase/firebase_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/events/data/firebase_event_repository.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/firebase/auth/auth.h"

namespace larkspan {

namespace {

const state::ProviderOptions kAutoDispose{.autoDispose = true};

// A circle-scoped live read, only while the access rule allows the circle; one `denied` value otherwise.
template <class T, class Read>
state::Stream<T> whileAccessible(state::Ref& ref, const QString& circleId, T denied, Read read) {
  // Access is checked first, so a denied circle neither watches the repository nor opens a read;
  // the watch runs the check again when the answer changes.
  if (!ref.watch(circleAccessProvider(circleId)))
    return state::Stream<T>::just(std::move(denied));
  return read(*ref.watch(eventRepositoryProvider));
}

}  // namespace

const state::Provider<std::shared_ptr<EventRepository>> eventRepositoryProvider{
    "eventRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<EventRepository> {
      // Auth is read, not watched, because the lambda below asks it for the current user at each
      // call; a sign-in or sign-out therefore needs no new repository.
      const std::shared_ptr<fb::auth::Auth> auth = ref.read(firebaseAuthProvider);
      return std::make_shared<FirebaseEventRepository>(
          ref.watch(firebaseFirestoreProvider), [auth]() -> std::optional<QString> {
            const auto user = auth ? auth->currentUser() : std::nullopt;
            return user ? std::optional<QString>(user->uid) : std::nullopt;
          });
    }};

const state::StreamProviderFamily<QString, std::vector<CircleEvent>> circleEventsProvider{
    "circleEventsProvider",
    [](state::Ref ref, QString circleId) {
      // The lambda may capture circleId by reference because whileAccessible calls it before
      // returning.
      return whileAccessible(ref, circleId, std::vector<CircleEvent>(), [&](EventRepository& repository) {
        return repository.watchCircleEvents(circleId);
      });
    },
    kAutoDispose};

const state::StreamProvider<std::vector<CircleEvent>> myEventsProvider{
    "myEventsProvider",
    [](state::Ref ref) {
      const auto uid = ref.watch(connectionUidProvider);
      // No member uid gives one empty list, so consumers get data rather than a stream that stays
      // silent.
      if (!uid)
        return state::Stream<std::vector<CircleEvent>>::just({});
      return ref.watch(eventRepositoryProvider)->watchMyEvents(*uid);
    },
    kAutoDispose};

const state::StreamProviderFamily<EventKey, std::optional<CircleEvent>> circleEventProvider{
    "circleEventProvider",
    [](state::Ref ref, EventKey key) {
      return whileAccessible(ref, key.first, std::optional<CircleEvent>(), [&](EventRepository& repository) {
        return repository.watchEvent(key.first, key.second);
      });
    },
    kAutoDispose};

const state::StreamProviderFamily<EventKey, EventRsvps> eventRsvpsProvider{
    "eventRsvpsProvider",
    [](state::Ref ref, EventKey key) {
      return whileAccessible(ref, key.first, EventRsvps(), [&](EventRepository& repository) {
        return repository.watchRsvps(key.first, key.second);
      });
    },
    kAutoDispose};

const state::NotifierProviderFamily<std::optional<QDateTime>, Events> eventsProvider{
    QStringLiteral("eventsProvider"), kAutoDispose};

const state::NotifierProvider<EventComposer> eventComposerProvider{QStringLiteral("eventComposerProvider"),
                                                                   kAutoDispose};

}  // namespace larkspan
