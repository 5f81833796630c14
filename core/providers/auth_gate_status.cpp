/*
 * Names the gate's statuses and keeps one held status at a time: the first caller sets it, and
 * later callers cannot replace it until it is cleared. A ticket ties an owned hold to its taker.
 */
#include "core/providers/auth_gate_status.h"

namespace larkspan {

QString authGateStatusName(AuthGateStatus status) {
  switch (status) {
    case AuthGateStatus::unknown:
      return QStringLiteral("unknown");
    case AuthGateStatus::signedOut:
      return QStringLiteral("signedOut");
    case AuthGateStatus::joining:
      return QStringLiteral("joining");
    case AuthGateStatus::notMember:
      return QStringLiteral("notMember");
    case AuthGateStatus::needsVerification:
      return QStringLiteral("needsVerification");
    case AuthGateStatus::needsProfile:
      return QStringLiteral("needsProfile");
    case AuthGateStatus::ready:
      return QStringLiteral("ready");
  }
  return QStringLiteral("unknown");
}

AuthGateStatus AuthGateHold::hold(AuthGateStatus status) {
  // An existing hold wins and is returned unchanged, whatever status was asked for.
  if (const std::optional<AuthGateStatus> held = state())
    return *held;
  // Without an owner, no ticket can match, so only the plain release() ends this hold.
  owner_.reset();
  setState(status);
  return status;
}

void AuthGateHold::release() {
  if (!isLive())
    return;
  owner_.reset();
  setState(std::nullopt);
}

std::optional<std::uint64_t> AuthGateHold::holdOwned(AuthGateStatus status) {
  if (state())
    return std::nullopt;
  // Tickets start at 1 and go up, so an old ticket cannot release a newer hold.
  owner_ = ++lastTicket_;
  setState(status);
  return owner_;
}

void AuthGateHold::release(std::uint64_t ticket) {
  if (!isLive() || owner_ != ticket)
    return;
  owner_.reset();
  setState(std::nullopt);
}

const state::NotifierProvider<AuthGateHold> authGateHoldProvider{QStringLiteral("authGateHoldProvider")};

}  // namespace larkspan
