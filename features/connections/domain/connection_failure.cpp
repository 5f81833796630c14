/*
 * Maps backend reasons to failure codes, and codes to the sentence shown, through the one table
 * kCodes. connectionFailureFor rethrows the stored exception to learn its type and has codeFor
 * read a callable failure. The ConnectionFailure built from the code then takes both its texts
 * from the same table.
 */
#include "features/connections/domain/connection_failure.h"

#include "core/desktop/windows_functions.h"

#include <QJsonObject>

#include <array>

namespace larkspan {

namespace {

// One row for each code. The reason is matched exactly against the backend's string and also
// appears in what(); the message is what people read.
struct CodeText {
  ConnectionFailureCode code;
  const char* reason;
  const char* message;
};

constexpr const char* kTryAgain = "Something went wrong. Try again.";

// The backend's own limits are not restated: its figures can change without this client changing.
constexpr std::array<CodeText, 19> kCodes{{
    {ConnectionFailureCode::invalidPerson, "invalid-person", kTryAgain},
    {ConnectionFailureCode::invalidRequest, "invalid-request", kTryAgain},
    {ConnectionFailureCode::invalidSource, "invalid-source", kTryAgain},
    {ConnectionFailureCode::invalidHashes, "invalid-hashes", kTryAgain},
    {ConnectionFailureCode::invalidEmail, "invalid-email", "Enter a valid email address."},
    {ConnectionFailureCode::invalidInviteId, "invalid-invite-id", kTryAgain},
    {ConnectionFailureCode::notMember, "not-member", kTryAgain},
    {ConnectionFailureCode::notVerified, "not-verified", "Verify your email before connecting with people."},
    {ConnectionFailureCode::noProfile, "no-profile", kTryAgain},
    {ConnectionFailureCode::unavailable, "unavailable", "This person is unavailable."},
    {ConnectionFailureCode::notPending, "not-pending", "This request is no longer waiting for a reply."},
    {ConnectionFailureCode::dailyLimit, "daily-limit", "You have reached today's limit. Try again tomorrow."},
    {ConnectionFailureCode::appCheckRequired, "app-check-required",
     "Contact matching could not verify this app. Try again later."},
    {ConnectionFailureCode::recentlyEmailed, "recently-emailed",
     "You have already invited this address today."},
    {ConnectionFailureCode::tooManyLinks, "too-many-links",
     "You have too many active invite links. Revoke one or wait for it to expire."},
    {ConnectionFailureCode::inviteLimit, "invite-limit",
     "You have used your invites for the last six months. Check your invite allowance."},
    {ConnectionFailureCode::inviteBusy, "invite-busy",
     "Your remaining invites are held by people joining now. Try again later."},
    {ConnectionFailureCode::network, "network", "Could not connect. Check your connection and try again."},
    {ConnectionFailureCode::unknown, "unknown", kTryAgain},
}};

// Indexes by the enum's numeric value, so the rows of kCodes must stand in the order
// ConnectionFailureCode declares: invalidEmail is 4 and reads the fifth row. A row out of place
// would give another code's text, so a new code needs its row at the same position and a larger
// array size.
const CodeText& entry(ConnectionFailureCode code) {
  return kCodes[static_cast<size_t>(code)];
}

ConnectionFailureCode codeFor(const WindowsFunctionsException& failure) {
  const QJsonValue details = failure.details();
  // Details that are not an object give a null value, which fails the string test below and leaves
  // the status code to decide.
  const QJsonValue reasonValue =
      details.isObject() ? details.toObject().value(QStringLiteral("reason")) : QJsonValue();
  // The reason goes first because "unavailable" has two meanings: as a reason it concerns the
  // person, as a status code the connection. A reason that is not in the table falls through to
  // the status code.
  if (reasonValue.isString()) {
    const QString given = reasonValue.toString();
    for (const CodeText& each : kCodes)
      if (given == QLatin1String(each.reason))
        return each.code;
  }
  if (failure.code() == QLatin1String("unavailable") || failure.code() == QLatin1String("deadline-exceeded"))
    return ConnectionFailureCode::network;
  return ConnectionFailureCode::unknown;
}

}  // namespace

QString reason(ConnectionFailureCode code) {
  return QString::fromLatin1(entry(code).reason);
}

QString messageFor(ConnectionFailureCode code) {
  return QString::fromUtf8(entry(code).message);
}

// The base is built before code_ is set, so both texts are looked up from the parameter.
ConnectionFailure::ConnectionFailure(ConnectionFailureCode code)
    : base::Failure(messageFor(code), QStringLiteral("ConnectionFailure(%1)").arg(reason(code))),
      code_(code) {}

ConnectionFailure connectionFailureFor(const std::exception_ptr& error) {
  try {
    // The pointer must hold an exception; rethrowing a null one is undefined behaviour.
    std::rethrow_exception(error);
  } catch (const ConnectionFailure& failure) {
    // An existing failure keeps its code, so sending an error through here twice changes nothing.
    return failure;
  } catch (const WindowsFunctionsException& failure) {
    return ConnectionFailure(codeFor(failure));
  } catch (...) {
    return ConnectionFailure(ConnectionFailureCode::unknown);
  }
}

}  // namespace larkspan
