/*
 * Pins down how errors around invites become an InviteFailure with a code and a message for the
 * user. The first test fixes the table of codes, reasons and messages; the next ones cover the
 * mapping from an exception, the conversion of JSON answers to maps, and the two wrappers,
 * parseCallable and guardInviteCall. A reason found in an error's details decides the code, and
 * the callable's own code is the fallback. Programming faults must pass through both wrappers
 * unchanged.
 */
#include "features/invites/domain/invite_failure.h"
#include "core/desktop/windows_functions.h"
#include "features/invites/domain/invite_callable.h"
#include "features/invites/domain/invite_records.h"
#include "platform/state/errors.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace larkspan {
namespace {

using C = InviteFailureCode;

TEST(InviteFailureTable, ReasonsAndMessagesInDeclarationOrder) {
  struct Row {
    C code;
    // Null for a code that has no reason text; inviteFailureReason must then return nothing.
    const char* reason;
    const char* message;
  };
  // The order matters, since rows are compared by index with allInviteFailureCodes(). A code added
  // there needs a row in the same place here. Reasons can't be worked out from the names:
  // emailDailyLimit goes with "daily-limit".
  const std::vector<Row> rows = {
      {C::unknownLink, "unknown-link",
       "This invite link doesn't work. Check you copied all of it, or ask for a new one."},
      {C::expired, "expired", "This invite has expired. Ask the person who sent it for a new one."},
      {C::revoked, "revoked", "This invite was turned off. Ask the person who sent it for a new one."},
      {C::full, "full", "This invite is full. Ask the person who sent it for a new one."},
      {C::linkBusy, "link-busy",
       "Other people are joining with this link right now. Try again in a few minutes."},
      {C::rateLimited, "rate-limited", "Too many tries from this network. Wait a while and try again."},
      {C::signedIn, "signed-in", "Sign out first, then open the invite again."},
      {C::seatExpired, "seat-expired",
       "Your invite ran out before you finished joining. Ask for a new link."},
      {C::noProvider, "no-provider", "Choose how you'll sign in first."},
      {C::alreadyMember, "already-member", "You're already a member."},
      {C::notMember, "not-member", "Only members can invite people."},
      {C::notVerified, "not-verified", "Confirm your email before inviting people."},
      {C::noProfile, "no-profile", "Add your name before inviting people."},
      {C::tooManyLinks, "too-many-links",
       "You have as many invite links working as you can. Turn one off to make another."},
      {C::inviteLimit, "invite-limit",
       "The invites for the last six months have been used. Check the invite allowance for when another "
       "becomes available."},
      {C::inviteBusy, "invite-busy",
       "The remaining invites are held by people joining now. Try again later."},
      {C::invalidCap, "invalid-cap", "Choose a whole number within your available invites."},
      {C::invalidLinkId, "invalid-link-id", "Something went wrong. Try again."},
      {C::notAdmin, "not-admin", "This page is for administrators."},
      {C::invalidEmail, "invalid-email", "Enter a valid email address."},
      {C::linkInactive, "link-inactive", "This link has stopped working. Make a new one to email."},
      {C::emailDailyLimit, "daily-limit",
       "You've emailed 20 invites today. Share a link another way, or try again tomorrow."},
      {C::recentlyEmailed, "recently-emailed", "You've already emailed an invite to that address today."},
      {C::network, nullptr, "You're offline, or the connection dropped. Try again."},
      {C::unknown, nullptr, "Something went wrong. Try again."},
  };
  // Catches a code without a row, and stops before the loop could index past the shorter list.
  ASSERT_EQ(allInviteFailureCodes().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(inviteFailureCodeName(rows[i].code).toStdString());
    EXPECT_EQ(allInviteFailureCodes()[i], rows[i].code);
    EXPECT_EQ(inviteFailureMessage(rows[i].code), QString::fromUtf8(rows[i].message));
    // The message is reached in two ways, by code and through a failure object, and both must
    // agree with the table.
    EXPECT_EQ(InviteFailure(rows[i].code).message(), QString::fromUtf8(rows[i].message));
    if (rows[i].reason) {
      EXPECT_EQ(inviteFailureReason(rows[i].code), QString::fromUtf8(rows[i].reason));
      // The way back: each reason has to lead to its own code, so two codes can't share one.
      EXPECT_EQ(inviteFailureCodeForReason(QString::fromUtf8(rows[i].reason)), rows[i].code);
    } else {
      EXPECT_EQ(inviteFailureReason(rows[i].code), std::nullopt);
    }
  }
  // Formed from the code's name, but the reason in the table is "daily-limit", so this text is
  // unknown.
  EXPECT_EQ(inviteFailureCodeForReason(QStringLiteral("email-daily-limit")), std::nullopt);
  // The network code has no reason, so its name must not be accepted as one either.
  EXPECT_EQ(inviteFailureCodeForReason(QStringLiteral("network")), std::nullopt);
  EXPECT_EQ(inviteFailureCodeForReason(std::nullopt), std::nullopt);
}

// Undefined stands for an error that came without details, as in the guardInviteCall test below.
std::exception_ptr callableFailure(const char* code, QJsonValue details = QJsonValue::Undefined) {
  return std::make_exception_ptr(WindowsFunctionsException(QString::fromUtf8(code), "refused", details));
}

TEST(InviteFailureFor, TheReasonDecidesThenTheCallableCode) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    InviteFailure expected;
  };
  const QJsonObject seatExpired{{"reason", "seat-expired"}};
  // Details count when they are an object whose "reason" is a known text. Plain text is ignored
  // even if it spells a reason: "seat-expired" with unavailable gives network, and "full" with
  // internal gives unknown. An unknown reason and the number 7 fall back to the code in the same
  // way. The second argument of the expected failure is the callable's code; for a foreign
  // exception it is the type name, so its text "denied" is not carried over.
  const std::vector<Case> cases = {
      {"reason seat-expired", callableFailure("failed-precondition", seatExpired),
       InviteFailure(C::seatExpired, "failed-precondition")},
      {"reason daily-limit", callableFailure("resource-exhausted", QJsonObject{{"reason", "daily-limit"}}),
       InviteFailure(C::emailDailyLimit, "resource-exhausted")},
      {"text details, unavailable", callableFailure("unavailable", QJsonValue("seat-expired")),
       InviteFailure(C::network, "unavailable")},
      {"text details, internal", callableFailure("internal", QJsonValue("full")),
       InviteFailure(C::unknown, "internal")},
      {"unknown reason, deadline-exceeded",
       callableFailure("deadline-exceeded", QJsonObject{{"reason", "no-such-reason"}}),
       InviteFailure(C::network, "deadline-exceeded")},
      {"reason not text", callableFailure("permission-denied", QJsonObject{{"reason", 7}}),
       InviteFailure(C::unknown, "permission-denied")},
      {"an invite failure as it is", std::make_exception_ptr(InviteFailure(C::full, "x")),
       InviteFailure(C::full, "x")},
      {"another failure", std::make_exception_ptr(std::runtime_error("denied")),
       InviteFailure(C::unknown, "std::runtime_error")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inviteFailureFor(c.error), c.expected);
  }
  EXPECT_EQ(InviteFailure(C::seatExpired).message(),
            "Your invite ran out before you finished joining. Ask for a new link.");
}

TEST(CallableJson, AnythingButAnObjectIsAnEmptyMapAndNestingIsConverted) {
  // A null, an array and a number each give an empty map instead of an exception.
  EXPECT_TRUE(callableJson(QJsonValue()).empty());
  EXPECT_TRUE(callableJson(QJsonArray{1, 2}).empty());
  EXPECT_TRUE(callableJson(QJsonValue(3)).empty());
  // Three levels deep: an array holding an object that holds another object, beside a plain number
  // and a text, so conversion has to go down through both kinds of container.
  const QJsonObject data{{"outer", QJsonArray{QJsonObject{{"inner", QJsonObject{{"n", 2}}}}, 1.5, "x"}}};
  const auto map = callableJson(data);
  const auto& list = map.at("outer").toArray();
  // Stops here on a wrong size, because the elements are indexed next.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].toMap().at("inner").toMap().at("n"), fb::firestore::Value(2));
  EXPECT_EQ(list[1], fb::firestore::Value(1.5));
  EXPECT_EQ(list[2], fb::firestore::Value("x"));
}

TEST(ParseCallable, ReaderFaultsAreBadResponsesAndOthersPassUnchanged) {
  const auto badResponse = InviteFailure(C::unknown, "bad-response");
  // Each entry breaks one thing: the second lacks customToken, the third has a number for seatId,
  // and the last is complete but has "soon" for a date.
  const std::vector<std::pair<const char*, QJsonValue>> unreadable = {
      {"not a map", QJsonValue("x")},
      {"required key missing", QJsonObject{{"seatId", "s"}, {"expiresAt", "2030-01-01T00:00:00Z"}}},
      {"wrong type", QJsonObject{{"seatId", 1}, {"customToken", "t"}, {"expiresAt", "2030-01-01T00:00:00Z"}}},
      {"date text that does not parse",
       QJsonObject{{"seatId", "s"}, {"customToken", "t"}, {"expiresAt", "soon"}}},
  };
  for (const auto& [name, data] : unreadable) {
    SCOPED_TRACE(name);
    try {
      // Reaching the line after this means the reader took the bad data, which is a failure of its
      // own. An exception other than InviteFailure is not caught and fails the test too.
      parseCallable(data, &InviteSeat::fromJson);
      ADD_FAILURE() << "read";
    } catch (const InviteFailure& failure) {
      EXPECT_EQ(failure, badResponse);
    }
  }
  // A fault thrown by the reader's own code must not be passed off as a bad response. The return
  // type is written out because a lambda that just throws would be deduced as returning void.
  EXPECT_THROW(parseCallable(QJsonObject{}, [](const auto&) -> int { throw std::logic_error("bug"); }),
               std::logic_error);
}

QCoro::Task<int> failingWith(std::exception_ptr error) {
  // The co_return below is never reached, but it makes this function a coroutine. Without it the
  // exception would leave the call itself, before guardInviteCall had a task to await.
  std::rethrow_exception(error);
  co_return 0;
}

TEST(GuardInviteCall, TurnsFailuresIntoInviteFailuresButNotProgrammingFaults) {
  // No details here, so the code decides: unavailable becomes network and is kept as the second
  // part.
  const auto failure =
      testing::failureOf<InviteFailure>(guardInviteCall(failingWith(callableFailure("unavailable"))));
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, InviteFailure(C::network, "unavailable"));
  // The same path with a ProgrammingError, which must come out with its type intact and not as an
  // InviteFailure.
  EXPECT_THROW(
      testing::run(guardInviteCall(failingWith(std::make_exception_ptr(state::ProgrammingError("bug"))))),
      state::ProgrammingError);
}

}  // namespace
}  // namespace larkspan
