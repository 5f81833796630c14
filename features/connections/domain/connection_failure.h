#pragma once

#include "platform/base/failure.h"

#include <QString>

#include <exception>

namespace larkspan {

// Every code a connection operation fails with, in the order in which reasons are matched.
enum class ConnectionFailureCode {
  invalidPerson,
  invalidRequest,
  invalidSource,
  invalidHashes,
  invalidEmail,
  invalidInviteId,
  notMember,
  notVerified,
  noProfile,
  unavailable,
  notPending,
  dailyLimit,
  appCheckRequired,
  recentlyEmailed,
  tooManyLinks,
  inviteLimit,
  inviteBusy,
  network,
  unknown,
};

// The backend's reason string that names the code ("invalid-person" ...).
QString reason(ConnectionFailureCode code);
// The sentence screens show for the code.
QString messageFor(ConnectionFailureCode code);

// The failure of every connection operation. what() is "ConnectionFailure(<reason>)"; message() is the
// sentence to show.
class ConnectionFailure : public base::Failure {
 public:
  explicit ConnectionFailure(ConnectionFailureCode code);

  ConnectionFailureCode code() const { return code_; }

 private:
  ConnectionFailureCode code_;
};

// The ConnectionFailure for an error: itself when it is one; for a callable failure, the code named by the
// reason in its details, else network for "unavailable" and "deadline-exceeded"; unknown for anything else.
ConnectionFailure connectionFailureFor(const std::exception_ptr& error);

}  // namespace larkspan
