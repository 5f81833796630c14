#include "features/circles/domain/circle_providers.h"

#include "features/invites/domain/membership_providers.h"

namespace larkspan {

const state::StreamProvider<std::vector<CircleInbox>> myCirclesProvider{
    "myCirclesProvider", [](state::Ref ref) {
      ref.watch(connectionUidProvider);
      return state::Stream<std::vector<CircleInbox>>::just({});
    }};

const state::Provider<state::AsyncValue<std::vector<CircleInbox>>> listedCirclesProvider{
    "listedCirclesProvider", [](state::Ref ref) {
      return ref.watch(myCirclesProvider).map([](const std::vector<CircleInbox>& inbox) {
        std::vector<CircleInbox> listed;
        for (const auto& entry : inbox) {
          if (!entry.hidden)
            listed.push_back(entry);
        }
        return listed;
      });
    }};

const state::Provider<int> pendingInvitationsCountProvider{"pendingInvitationsCountProvider",
                                                           [](state::Ref) { return 0; }};

const state::StreamProviderFamily<QString, std::optional<Circle>> circleDetailsProvider{
    "circleDetailsProvider", [](state::Ref ref, QString) {
      ref.watch(connectionUidProvider);
      return state::Stream<std::optional<Circle>>::just(std::nullopt);
    }};

const state::ProviderFamily<QString, std::optional<QString>> directPartnerProvider{
    "directPartnerProvider", [](state::Ref ref, QString circleId) -> std::optional<QString> {
      if (!ref.watch(connectionUidProvider))
        return std::nullopt;
      const auto circle = ref.watch(circleDetailsProvider(circleId));
      if (!circle.data() || !*circle.data() || !(*circle.data())->isDirect)
        return std::nullopt;
      const auto inbox = ref.watch(myCirclesProvider);
      if (const auto* entries = inbox.value()) {
        for (const auto& entry : *entries) {
          if (entry.id == circleId)
            return entry.directPartnerUid;
        }
      }
      return std::nullopt;
    }};

}  // namespace larkspan
