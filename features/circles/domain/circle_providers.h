#pragma once

#include "features/circles/domain/circle.h"
#include "features/circles/domain/circle_repository.h"
#include "features/profile/domain/profile.h"
#include "platform/state/family.h"
#include "platform/state/notifier.h"

#include <QDateTime>
#include <QImage>

#include <memory>
#include <optional>
#include <vector>

// The member's live circle state. Presentation sees only these declarations; their definitions, which read
// the data, are in features/circles/providers, which the app links. Everything stands under the member gate:
// without a member uid the lists are empty, every access answer is false and nothing is queried.

namespace larkspan {

// Keep-alive: the repository over the document database and the callable functions.
extern const state::Provider<std::shared_ptr<CircleRepository>> circleRepositoryProvider;

// The member's live inbox, newest update first. Restarts when the gate's uid changes. Auto-dispose.
extern const state::StreamProvider<std::vector<CircleInbox>> myCirclesProvider;

// The inbox without the entries marked hidden, in order; loading and failure of the inbox pass through.
extern const state::Provider<state::AsyncValue<std::vector<CircleInbox>>> listedCirclesProvider;

// The access rule: true exactly while the member's loaded inbox holds the circle (hidden and archived
// entries count); false while it loads or has failed. Its watchers hear only of changes of the answer, so
// new messages and unread counts rebuild no circle-scoped source. Auto-dispose.
extern const state::ProviderFamily<QString, bool> circleAccessProvider;

// A circle's live document, members (earliest first) and activity (newest 100) while the access rule allows
// the circle; one none or one empty list while it does not, with no query. Auto-dispose.
extern const state::StreamProviderFamily<QString, std::optional<Circle>> circleDetailsProvider;
extern const state::StreamProviderFamily<QString, std::vector<CircleMember>> circleMembersProvider;
extern const state::StreamProviderFamily<QString, std::vector<CircleActivity>> circleActivityProvider;

// A circle photo by its storage path, decoded small enough for any cover; a failure leaves the cover's tile.
// Auto-dispose, so only the covers shown hold their pictures.
extern const state::FutureProviderFamily<QString, QImage> circlePhotoProvider;

// The member's pending circle invitations, newest first; not under the access rule. Auto-dispose.
extern const state::StreamProvider<std::vector<CircleInvitation>> circleInvitationsProvider;

// Pending circle invitations plus incoming connection requests, each counting 0 until it is loaded.
extern const state::Provider<int> pendingInvitationsCountProvider;

// The circles kept active in this run of the app: their ended get-togethers prompt no archiving. In memory
// only, never cleared by signing out.
class KeptActive : public state::Notifier<std::vector<QString>> {
 public:
  // Adds the id (once) to the set, in the order added.
  void keep(const QString& circleId);

 protected:
  std::vector<QString> build() override { return {}; }
};
extern const state::NotifierProvider<KeptActive> keptActiveProvider;

// Listed entries neither archived nor kept whose get-together ended strictly before the given time (now when
// none), earliest end first. Does not rebuild as time passes.
extern const state::ProviderFamily<std::optional<QDateTime>, std::vector<CircleInbox>> archiveReadyProvider;

struct ArchivedHoldings {
  int64_t circles = 0;
  int64_t photos = 0;
  friend bool operator==(const ArchivedHoldings&, const ArchivedHoldings&) = default;
};
// The archived listed circles and the sum of their loaded photo counts; watches each one's document.
extern const state::Provider<ArchivedHoldings> archivedHoldingsProvider;

// The member gate's uid and people's profiles as the circle screens read them (the gate and the profiles
// belong to other areas' data).
extern const state::Provider<std::optional<QString>> circleMemberUidProvider;
extern const state::ProviderFamily<QString, state::AsyncValue<std::optional<Profile>>>
    circlePersonProfileProvider;

// The uids of the member's connections, in the order the connections list gives them, as the new-circle form
// offers them. Auto-dispose.
extern const state::StreamProvider<std::vector<QString>> circleConnectionUidsProvider;

// The other person of a direct circle of the member, or none (also while that cannot be told yet).
extern const state::ProviderFamily<QString, std::optional<QString>> directPartnerProvider;

}  // namespace larkspan
