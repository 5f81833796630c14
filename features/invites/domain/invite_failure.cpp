/*
 * Keeps one table that ties invite failure codes to their names, the reasons found in callable
 * errors and the messages for people, and answers lookups from it. Lookups by code index the table
 * directly, while the lookup by reason scans it. An InviteFailure takes its message and diagnostic
 * text from the table when it is built, so an edited row reaches new failures without other
 * changes.
 */
#include "features/invites/domain/invite_failure.h"

#include <QHash>

#include <array>

namespace larkspan {

namespace {

// One row per code. The pointers refer to string literals, so rows own nothing; name and message
// are read without a null check and must be set, and only reason may be null.
struct CodeRow {
  InviteFailureCode code;
  const char* name;
  const char* reason;  // null: the client's own code
  const char* message;
};

// In declaration order: reasons are matched in this order.
constexpr std::array<CodeRow, 25> kRows = {{
    {InviteFailureCode::unknownLink, "unknownLink", "unknown-link",
     "This invite link doesn't work. Check you copied all of it, or ask for a new one."},
    {InviteFailureCode::expired, "expired", "expired",
     "This invite has expired. Ask the person who sent it for a new one."},
    {InviteFailureCode::revoked, "revoked", "revoked",
     "This invite was turned off. Ask the person who sent it for a new one."},
    {InviteFailureCode::full, "full", "full",
     "This invite is full. Ask the person who sent it for a new one."},
    {InviteFailureCode::linkBusy, "linkBusy", "link-busy",
     "Other people are joining with this link right now. Try again in a few minutes."},
    {InviteFailureCode::rateLimited, "rateLimited", "rate-limited",
     "Too many tries from this network. Wait a while and try again."},
    {InviteFailureCode::signedIn, "signedIn", "signed-in", "Sign out first, then open the invite again."},
    {InviteFailureCode::seatExpired, "seatExpired", "seat-expired",
     "Your invite ran out before you finished joining. Ask for a new link."},
    {InviteFailureCode::noProvider, "noProvider", "no-provider", "Choose how you'll sign in first."},
    {InviteFailureCode::alreadyMember, "alreadyMember", "already-member", "You're already a member."},
    {InviteFailureCode::notMember, "notMember", "not-member", "Only members can invite people."},
    {InviteFailureCode::notVerified, "notVerified", "not-verified",
     "Confirm your email before inviting people."},
    {InviteFailureCode::noProfile, "noProfile", "no-profile", "Add your name before inviting people."},
    {InviteFailureCode::tooManyLinks, "tooManyLinks", "too-many-links",
     "You have as many invite links working as you can. Turn one off to make another."},
    {InviteFailureCode::inviteLimit, "inviteLimit", "invite-limit",
     "The invites for the last six months have been used. Check the invite allowance for when another "
     "becomes available."},
    {InviteFailureCode::inviteBusy, "inviteBusy", "invite-busy",
     "The remaining invites are held by people joining now. Try again later."},
    {InviteFailureCode::invalidCap, "invalidCap", "invalid-cap",
     "Choose a whole number within your available invites."},
    {InviteFailureCode::invalidLinkId, "invalidLinkId", "invalid-link-id",
     "Something went wrong. Try again."},
    {InviteFailureCode::notAdmin, "notAdmin", "not-admin", "This page is for administrators."},
    {InviteFailureCode::invalidEmail, "invalidEmail", "invalid-email", "Enter a valid email address."},
    {InviteFailureCode::linkInactive, "linkInactive", "link-inactive",
     "This link has stopped working. Make a new one to email."},
    {InviteFailureCode::emailDailyLimit, "emailDailyLimit", "daily-limit",
     "You've emailed 20 invites today. Share a link another way, or try again tomorrow."},
    {InviteFailureCode::recentlyEmailed, "recentlyEmailed", "recently-emailed",
     "You've already emailed an invite to that address today."},
    {InviteFailureCode::network, "network", nullptr, "You're offline, or the connection dropped. Try again."},
    {InviteFailureCode::unknown, "unknown", nullptr, "Something went wrong. Try again."},
}};

const CodeRow& rowOf(InviteFailureCode code) {
  // The code's numeric value is the index, so kRows must follow the enum's order exactly: expired,
  // the second row, has to have the value 1. A code inserted in the enum alone would shift later
  // lookups to the wrong row. Operator[] does no bounds check, so the value must stay below 25.
  return kRows[static_cast<size_t>(code)];
}

QString diagnosticOf(InviteFailureCode code, const std::optional<QString>& debugCode) {
  // Gives for example InviteFailure(code: expired, debugCode: none). The two-argument arg replaces
  // both places in one pass, so a %1 inside debugCode stays as it is.
  return QStringLiteral("InviteFailure(code: %1, debugCode: %2)")
      .arg(inviteFailureCodeName(code), debugCode.value_or(QStringLiteral("none")));
}

}  // namespace

const std::vector<InviteFailureCode>& allInviteFailureCodes() {
  // Built once, on the first call; the returned reference stays valid for later callers.
  static const std::vector<InviteFailureCode> codes = [] {
    std::vector<InviteFailureCode> out;
    for (const CodeRow& row : kRows)
      out.push_back(row.code);
    return out;
  }();
  return codes;
}

std::optional<QString> inviteFailureReason(InviteFailureCode code) {
  const CodeRow& row = rowOf(code);
  // True only for network and unknown, which have no reason of their own.
  if (row.reason == nullptr)
    return std::nullopt;
  return QString::fromUtf8(row.reason);
}

QString inviteFailureMessage(InviteFailureCode code) {
  return QString::fromUtf8(rowOf(code).message);
}

QString inviteFailureCodeName(InviteFailureCode code) {
  return QString::fromUtf8(rowOf(code).name);
}

std::optional<InviteFailureCode> inviteFailureCodeForReason(const std::optional<QString>& reason) {
  if (!reason)
    return std::nullopt;
  for (const CodeRow& row : kRows) {
    // An exact, case-sensitive match against the reason, not the name: "daily-limit" gives
    // emailDailyLimit, while "emailDailyLimit" gives nothing. Rows without a reason are skipped,
    // so "network" is never matched here.
    if (row.reason != nullptr && *reason == QLatin1String(row.reason))
      return row.code;
  }
  return std::nullopt;
}

// The base is initialized before the members, so diagnosticOf reads debugCode before it is moved
// into debugCode_.
InviteFailure::InviteFailure(InviteFailureCode code, std::optional<QString> debugCode)
    : base::Failure(inviteFailureMessage(code), diagnosticOf(code, debugCode)),
      code_(code),
      debugCode_(std::move(debugCode)) {}

QString InviteFailure::toString() const {
  return diagnosticOf(code_, debugCode_);
}

size_t qHash(const InviteFailure& failure, size_t seed) {
  // An absent debugCode hashes like an empty string, which can at worst cause a collision. The
  // message is left out because it follows from the code.
  return qHashMulti(seed, static_cast<int>(failure.code()), failure.debugCode().value_or(QString()));
}

}  // namespace larkspan
