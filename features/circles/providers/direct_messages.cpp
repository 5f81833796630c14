#include "features/circles/domain/direct_messages.h"

#include "core/ids/client_id.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_names.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/providers/first_value.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/state/provider_container.h"

namespace larkspan {

namespace {

// Whether the inbox entry is the member's direct circle with the partner: a direct circle holding the member
// alone with the partner named on the entry, or one with the partner among its members.
QCoro::Task<bool> isDirectWith(std::shared_ptr<CircleRepository> repository, CircleInbox entry,
                               QString partnerUid) {
  const std::optional<Circle> circle = co_await firstValue(repository->watchCircle(entry.id, true));
  if (!circle || !circle->isDirect)
    co_return false;
  if (circle->memberCount == 1 && entry.directPartnerUid == partnerUid)
    co_return true;
  const std::vector<CircleMember> members = co_await firstValue(repository->watchMembers(entry.id, true));
  co_return std::any_of(members.begin(), members.end(),
                        [&](const CircleMember& member) { return member.uid == partnerUid; });
}

// The new circle's name; "Me" stands in for a member without a profile. (Texts are made outside the
// coroutine: g++ 12 cannot keep a string literal's array in a coroutine frame.)
QString newCircleName(const std::optional<Profile>& profile, const QString& partnerName) {
  return directCircleName(profile ? profile->displayName : QStringLiteral("Me"), partnerName);
}

base::Failure signedOut() {
  return base::Failure(QStringLiteral("Signed out."));
}

}  // namespace

QCoro::Task<QString> DirectMessages::open(QString partnerUid, QString partnerName) {
  const auto me = ref().read(connectionUidProvider);
  if (!me)
    throw signedOut();
  const std::shared_ptr<CircleRepository> repository = ref().read(circleRepositoryProvider);
  state::ProviderContainer& container = ref().container();

  // One entry at a time, newest first, each read ending with its first snapshot the server confirmed.
  const std::vector<CircleInbox> inbox = co_await firstValue(repository->watchInbox(*me, true));
  for (const auto& entry : inbox) {
    const bool found = co_await isDirectWith(repository, entry, partnerUid);
    if (found)
      co_return entry.id;
  }

  const std::optional<Profile> profile = co_await container.future(currentProfileProvider);
  const PendingKey key{*me, partnerUid};
  if (!pendingCircleIds_.contains(key))
    pendingCircleIds_.insert(key, newClientId());
  const QString circleId = pendingCircleIds_.value(key);
  const QString name = newCircleName(profile, partnerName);
  const QStringList memberUids{partnerUid};

  std::exception_ptr failure;
  try {
    co_await repository->create(circleId, name, memberUids, true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A failure that may not be retried leaves its id behind: the next attempt starts afresh.
    if (!circleFailureFor(failure).retryable() && pendingCircleIds_.value(key) == circleId)
      pendingCircleIds_.remove(key);
    std::rethrow_exception(failure);
  }
  if (pendingCircleIds_.value(key) == circleId)
    pendingCircleIds_.remove(key);
  co_return circleId;
}

const state::NotifierProvider<DirectMessages> directMessagesProvider{
    QStringLiteral("directMessagesProvider")};

}  // namespace larkspan
