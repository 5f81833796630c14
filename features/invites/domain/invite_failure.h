#pragma once

#include "platform/base/failure.h"

#include <QString>

#include <optional>
#include <vector>

namespace larkspan {

// What went wrong in an invitation or growth call. Every code but the last two is named by the backend's
// "reason" in a refusal's details; network and unknown are the client's own.
enum class InviteFailureCode {
  unknownLink,
  expired,
  revoked,
  full,
  linkBusy,
  rateLimited,
  signedIn,
  seatExpired,
  noProvider,
  alreadyMember,
  notMember,
  notVerified,
  noProfile,
  tooManyLinks,
  inviteLimit,
  inviteBusy,
  invalidCap,
  invalidLinkId,
  notAdmin,
  invalidEmail,
  linkInactive,
  emailDailyLimit,
  recentlyEmailed,
  network,
  unknown,
};

// Every code in declaration order.
const std::vector<InviteFailureCode>& allInviteFailureCodes();
// The backend's reason text of a code; none for network and unknown.
std::optional<QString> inviteFailureReason(InviteFailureCode code);
// The sentence shown for a code.
QString inviteFailureMessage(InviteFailureCode code);
// The enumerator's name ("seatExpired").
QString inviteFailureCodeName(InviteFailureCode code);
// The first code in declaration order whose reason equals `reason`; none for a missing or unknown reason.
std::optional<InviteFailureCode> inviteFailureCodeForReason(const std::optional<QString>& reason);

// The failure every invite operation throws. debugCode is for diagnosis only, never shown: the callable
// failure's code, "bad-response" for a result the client cannot read, or the kind of another failure.
class InviteFailure : public base::Failure {
 public:
  explicit InviteFailure(InviteFailureCode code, std::optional<QString> debugCode = std::nullopt);

  InviteFailureCode code() const { return code_; }
  const std::optional<QString>& debugCode() const { return debugCode_; }
  // The code's sentence, as base::Failure::message() also gives it.
  QString toString() const;

  friend bool operator==(const InviteFailure& a, const InviteFailure& b) {
    return a.code_ == b.code_ && a.debugCode_ == b.debugCode_;
  }

 private:
  InviteFailureCode code_;
  std::optional<QString> debugCode_;
};

size_t qHash(const InviteFailure& failure, size_t seed = 0);

}  // namespace larkspan
