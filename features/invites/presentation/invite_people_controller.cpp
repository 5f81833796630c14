/*
 * Keeps the state behind the invite page and carries out its actions: setting up the next link,
 * creating it, turning links off and copying an address. Each change publishes an altered copy of
 * the state, from which the screen redraws. Creating and turning off are marked in the state
 * before the repository is called, which holds back a repeated press, and their outcome is written
 * only after checking that the controller is still live. Failures become text for the member
 * through messageFor.
 */
#include "features/invites/presentation/invite_people_controller.h"

#include "core/ids/client_id.h"
#include "core/providers/action_lifetime.h"
#include "core/sharing/share_providers.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/domain/invite_providers.h"

#include <QStringList>

#include <algorithm>

namespace larkspan {

namespace {

const QString kUnexpected = QStringLiteral("Something went wrong. Try again.");
// 2^53 - 1 is 9007199254740991; up to there a double holds every whole number exactly. create
// refuses a larger group cap.
constexpr qint64 kLargestGroupCap = (qint64{1} << 53) - 1;

template <class T>
QString optionalText(const std::optional<T>& value, auto&& text) {
  return value ? text(*value) : QStringLiteral("none");
}

}  // namespace

// qHash uses this text, so equal states must print alike. A QSet has no fixed order, hence the
// sort. The strings go into one arg call, which fills their places in a single pass; chained calls
// would take a "%8" inside an error message for a place to fill.
QString InvitePeopleState::toString() const {
  QStringList ids(revoking.begin(), revoking.end());
  ids.sort();
  return QStringLiteral(
             "InvitePeopleState(cap: %1, anonymous: %2, creating: %3, created: %4, pendingLinkId: %5, "
             "errorMessage: %6, revoking: {%7}, createErrorMessage: %8)")
      .arg(cap)
      .arg(anonymous)
      .arg(creating)
      .arg(optionalText(created, [](const InviteLink& l) { return l.toString(); }),
           optionalText(pendingLinkId, [](const QString& s) { return s; }),
           optionalText(errorMessage, [](const QString& s) { return s; }), ids.join(QStringLiteral(", ")),
           optionalText(createErrorMessage, [](const QString& s) { return s; }));
}

size_t qHash(const InvitePeopleState& state, size_t seed) {
  return ::qHash(state.toString(), seed);
}

InvitePeopleState InvitePeopleController::build() {
  using AuthValue = state::AsyncValue<std::optional<AuthUser>>;
  // Starts the state afresh when the account changes. Only uids are compared, so other changes to
  // the same user keep the state, while signing out counts as a change because the uid becomes
  // empty. Values without data on either side are passed over.
  ref().listen(authStateProvider, [this](const AuthValue* previous, const AuthValue& next) {
    if (!previous || !previous->data() || !next.data())
      return;
    const auto uidOf = [](const std::optional<AuthUser>& user) {
      return user ? std::optional<QString>(user->uid) : std::nullopt;
    };
    if (uidOf(*previous->data()) != uidOf(*next.data()))
      ref().invalidateSelf();
  });
  return {};
}

std::optional<QString> InvitePeopleController::signedInUid() {
  const auto auth = ref().read(authStateProvider);
  if (const auto* user = auth.value(); user && *user)
    return (*user)->uid;
  return std::nullopt;
}

void InvitePeopleController::setCap(qint64 cap) {
  if (state().creating)
    return;
  update([&](const InvitePeopleState& s) {
    return s.copyWith([&](InvitePeopleState& n) { n.cap = InviteLimits::clampCap(cap); });
  });
}

// Text that doesn't parse is stored as 0 rather than ignored. Otherwise the last valid number
// would stay, and a link could be created with a cap the field no longer shows.
void InvitePeopleController::setGroupCap(const QString& text) {
  if (!state().anonymous || state().creating)
    return;
  update([&](const InvitePeopleState& s) {
    return s.copyWith([&](InvitePeopleState& n) { n.cap = InviteLimits::parseGroupCap(text).value_or(0); });
  });
}

void InvitePeopleController::setAnonymous(bool anonymous) {
  if (state().creating)
    return;
  if (anonymous && !ref().read(canCreateGroupInvitesProvider))
    return;
  // Choosing a kind starts the set-up over. The pending id must go too, or a group link would be
  // sent under the id of a failed personal create and look like its repeat.
  update([&](const InvitePeopleState& s) {
    return s.copyWith([&](InvitePeopleState& n) {
      n.anonymous = anonymous;
      n.cap = 10;
      n.pendingLinkId.reset();
      n.createErrorMessage.reset();
    });
  });
}

// The cap comes from the caller because the screen may show less than the state holds: with cap 10
// and 3 invites available it passes 3.
QCoro::Task<void> InvitePeopleController::create(qint64 cap) {
  if (state().creating)
    co_return;
  if (state().anonymous && (!ref().read(canCreateGroupInvitesProvider) || cap < 1 || cap > kLargestGroupCap))
    co_return;
  // createLink goes on using this after it suspends, so the coroutine frame holds a shared pointer
  // until it has ended.
  auto self = shared_from_this();
  auto action = [this, cap]() -> QCoro::Task<void> { return createLink(cap); };
  co_await whileActing(ref(), action);
}

QCoro::Task<void> InvitePeopleController::createLink(qint64 cap) {
  auto telemetry = ref().read(telemetryProvider);
  auto invites = ref().read(inviteRepositoryProvider);
  const auto current = buildLiveness();
  // Reuses the id of a failed create and takes a new one only when none is pending. It is stored
  // before the call, so if the request arrives but its answer is lost, the next try still carries
  // the same id.
  const QString linkId = state().pendingLinkId.value_or(newClientId());
  const bool anonymous = state().anonymous;
  update([&](const InvitePeopleState& s) {
    return s.copyWith([&](InvitePeopleState& n) {
      n.creating = true;
      n.pendingLinkId = linkId;
      n.createErrorMessage.reset();
    });
  });
  std::exception_ptr error;
  std::optional<InviteLink> link;
  try {
    link = co_await invites->createInviteLink(linkId, cap, anonymous);
  } catch (...) {
    error = std::current_exception();
  }
  if (link) {
    if (current)
      update([&](const InvitePeopleState& s) {
        return s.copyWith([&](InvitePeopleState& n) {
          n.creating = false;
          n.created = link;
          n.pendingLinkId.reset();
        });
      });
    co_return;
  }
  const QString message = co_await messageFor(error, QString(), telemetry, QStringLiteral("invite link"));
  // Tested after messageFor, which can suspend while the account changes. pendingLinkId is left in
  // place for the next try.
  if (current)
    update([&](const InvitePeopleState& s) {
      return s.copyWith([&](InvitePeopleState& n) {
        n.creating = false;
        n.createErrorMessage = message;
      });
    });
}

void InvitePeopleController::startAnother() {
  if (state().creating)
    return;
  update([](const InvitePeopleState& s) {
    return s.copyWith([](InvitePeopleState& n) {
      n.created.reset();
      n.createErrorMessage.reset();
    });
  });
}

// Different links can be turned off at the same time, each tracked by its id; a second call for an
// id already in the set does nothing. The uid is noted before the first suspension, to be compared
// with the one signed in at the end.
QCoro::Task<void> InvitePeopleController::revoke(QString linkId) {
  if (state().revoking.contains(linkId))
    co_return;
  auto self = shared_from_this();
  const auto alive = liveness();
  auto telemetry = ref().read(telemetryProvider);
  auto invites = ref().read(inviteRepositoryProvider);
  const std::optional<QString> uid = signedInUid();
  update([&](const InvitePeopleState& s) {
    return s.copyWith([&](InvitePeopleState& n) {
      n.revoking.insert(linkId);
      n.errorMessage.reset();
    });
  });
  std::exception_ptr error;
  try {
    co_await invites->revokeInviteLink(linkId);
  } catch (...) {
    error = std::current_exception();
  }
  std::optional<QString> message;
  if (error)
    message = co_await messageFor(error, QString(), telemetry, QStringLiteral("turn off"));
  if (!alive)
    co_return;
  const bool sameAccount = signedInUid() == uid;
  // The id is removed after success and failure alike, or the row would stay busy. If the link on
  // the created card was turned off, that card goes and the form returns.
  update([&](const InvitePeopleState& s) {
    return s.copyWith([&](InvitePeopleState& n) {
      n.revoking.remove(linkId);
      if (!sameAccount)
        return;
      if (!error && n.created && n.created->linkId == linkId)
        n.created.reset();
      n.errorMessage = message;
    });
  });
}

// Success is told only by the result. A failure also goes into errorMessage, unless the controller
// was disposed of or the account changed meanwhile.
QCoro::Task<bool> InvitePeopleController::copy(InviteLink link) {
  auto self = shared_from_this();
  const auto alive = liveness();
  auto telemetry = ref().read(telemetryProvider);
  auto share = ref().read(shareServiceProvider);
  const std::optional<QString> uid = signedInUid();
  std::exception_ptr error;
  try {
    co_await share->copyText(link.url());
  } catch (...) {
    error = std::current_exception();
  }
  if (!error)
    co_return true;
  const QString message = co_await messageFor(error, QString(), telemetry, QStringLiteral("copy"));
  if (alive && signedInUid() == uid)
    update([&](const InvitePeopleState& s) {
      return s.copyWith([&](InvitePeopleState& n) { n.errorMessage = message; });
    });
  co_return false;
}

void InvitePeopleController::clearError() {
  if (!state().errorMessage)
    return;
  update([](const InvitePeopleState& s) {
    return s.copyWith([](InvitePeopleState& n) { n.errorMessage.reset(); });
  });
}

// Rethrows the stored exception to sort it by type, so error must not be null. The message is
// carried out in known because co_await is not allowed inside a catch block, and recording has to
// wait until the handlers are left.
QCoro::Task<QString> InvitePeopleController::messageFor(std::exception_ptr error, QString stackTrace,
                                                        std::shared_ptr<Telemetry> telemetry,
                                                        QString reason) {
  std::optional<QString> known;
  try {
    std::rethrow_exception(error);
  } catch (const InviteFailure& failure) {
    known = failure.message();
  } catch (...) {
  }
  if (known)
    co_return *known;
  co_await telemetry->recordError(error, stackTrace, reason);
  co_return kUnexpected;
}

const state::NotifierProvider<InvitePeopleController> invitePeopleControllerProvider{
    "invitePeopleControllerProvider", {.autoDispose = true}};

}  // namespace larkspan
