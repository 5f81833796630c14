// The session's values: the account as features see it, the mapping of the service's record, the failure
// codes with their sentences and the order of the error-code table, and the e-mail and password checks.

#include "features/auth/data/firebase_auth_repository.h"
#include "features/auth/domain/account_repository.h"
#include "features/auth/domain/auth_action.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_user.h"
#include "features/auth/domain/auth_validation.h"
#include "features/auth/domain/google_sign_in_client.h"
#include "platform/firebase/auth/user.h"
#include "tests/support/auth_user_support.h"
#include "tests/support/failure_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace larkspan {
namespace {

using K = AuthProviderKind;

using larkspan::testing::user;

// The user() helper takes the uid, the e-mail flag and the sign-in methods. The first checks pin
// down value equality, the later ones the rules derived from the flag and the methods together.
TEST(AuthUser, ProvidersCompareAsASetAndDecideVerification) {
  using K = AuthProviderKind;
  // Equality takes the providers as a set, so two lists of the same methods in a different order
  // are the same account.
  EXPECT_EQ(user("u", false, {K::password, K::google}), user("u", false, {K::google, K::password}));
  // Values that compare equal must also hash equal. With a hash that depended on the order, a
  // QHash or QSet could hold the same account twice.
  EXPECT_EQ(qHash(user("u", false, {K::password, K::google})),
            qHash(user("u", false, {K::google, K::password})));
  // Equality is not a subset test: an account with google added to password is a different value.
  EXPECT_NE(user("u", false, {K::password}), user("u", false, {K::password, K::google}));

  // For an account with a password alone the e-mail flag decides. With google or apple among its
  // methods the account counts as verified even while the flag is false.
  EXPECT_FALSE(user("u", false, {K::password}).countsAsVerified());
  EXPECT_TRUE(user("u", true, {K::password}).countsAsVerified());
  EXPECT_TRUE(user("u", false, {K::google}).countsAsVerified());
  EXPECT_TRUE(user("u", false, {K::apple}).countsAsVerified());
  // An account without a single sign-in method is treated as the placeholder of an invite.
  EXPECT_TRUE(user("u", false, {}).isInvitePlaceholder());
}

TEST(AuthUser, TheServiceRecordGivesEachSignInMethodOnceInItsOrder) {
  fb::auth::User record;
  record.uid = "u1";
  record.emailVerified = true;
  // Five entries become three kinds: google.com gives google, password gives password, phone gives
  // other, the second google.com is dropped, and custom is dropped too because other is already in
  // the list.
  for (const char* id : {"google.com", "password", "phone", "google.com", "custom"})
    record.providerData.push_back(fb::auth::UserInfo{.providerId = id, .uid = "x"});
  const AuthUser mapped = FirebaseAuthRepository::toAuthUser(record);
  EXPECT_EQ(mapped.uid, "u1");
  EXPECT_TRUE(mapped.emailVerified);
  // Here the vectors are compared directly, so the order counts, unlike in AuthUser's own
  // equality. The place of a kind is that of its first entry.
  const std::vector<AuthProviderKind> expected = {AuthProviderKind::google, AuthProviderKind::password,
                                                  AuthProviderKind::other};
  EXPECT_EQ(mapped.providers, expected);
}

TEST(AuthUser, ProviderIdsOutsideTheThreeKnownOnesAreOneOther) {
  struct Case {
    std::vector<const char*> ids;
    std::vector<AuthProviderKind> expected;
  };
  // Ids are matched exactly. In the third row both the empty id and "Password" with a capital P
  // fall to other, which appears once, in front of apple, because the empty id came first. A
  // record without entries gives an empty list.
  const Case cases[] = {
      {{"phone", "github.com"}, {K::other}},
      {{"google.com", "password", "google.com"}, {K::google, K::password}},
      {{"", "apple.com", "Password"}, {K::other, K::apple}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    fb::auth::User record;
    record.uid = "u1";
    for (const char* id : c.ids)
      record.providerData.push_back(fb::auth::UserInfo{.providerId = id, .uid = "x"});
    EXPECT_EQ(FirebaseAuthRepository::toAuthUser(record).providers, c.expected);
  }
  // One google entry is enough next to a password, even though the flag is false.
  EXPECT_TRUE(user("u", false, {K::password, K::google}).countsAsVerified());
  // With no record there is no user: the result is nullopt, not an AuthUser with empty fields.
  EXPECT_EQ(FirebaseAuthRepository::toAuthUser(std::optional<fb::auth::User>()), std::nullopt);
}

TEST(AuthUser, TextFormNamesEveryFieldInOrder) {
  // The e-mail is quoted while the uid is not, and a missing display name is written as null
  // without quotes, so it can't be confused with a name that reads "null".
  EXPECT_EQ(user("u1", true, {K::password}).toString(),
            "AuthUser(uid: u1, email: \"a@example.com\", emailVerified: true, displayName: null, "
            "providers: [password])");
}

TEST(AuthFailure, ErrorCodesMapInTheTablesOrder) {
  using C = AuthFailureCode;
  // A message of nullopt stands for an error that came without text, so the code alone has to
  // decide.
  struct Case {
    const char* code;
    std::optional<QString> message;
    AuthFailureCode expected;
  };
  // The message can overrule the code: invalid-credential becomes inviteOnly when the text
  // contains larkspan/invite-only, wherever it stands in the text. The shorter larkspan/invite is
  // not that marker, so the same code then keeps its own meaning, invalidCredentials.
  const Case cases[] = {
      // The invite-only refusal wins over whatever else the error says.
      {"admin-restricted-operation", std::nullopt, C::inviteOnly},
      {"invalid-credential", QString("BLOCKING_FUNCTION_ERROR_RESPONSE : larkspan/invite-only"),
       C::inviteOnly},
      {"internal-error", QString("HTTP Error: 403 larkspan/invite-only: no invite"), C::inviteOnly},
      {"admin-restricted-operation", QString("anything"), C::inviteOnly},
      {"invalid-credential", QString("larkspan/invite"), C::invalidCredentials},
      {"invalid-login-credentials", std::nullopt, C::invalidCredentials},
      {"INVALID_LOGIN_CREDENTIALS", std::nullopt, C::invalidCredentials},
      {"wrong-password", std::nullopt, C::invalidCredentials},
      {"user-not-found", std::nullopt, C::invalidCredentials},
      {"missing-email", std::nullopt, C::invalidEmail},
      {"email-already-in-use", std::nullopt, C::emailInUse},
      {"credential-already-in-use", std::nullopt, C::credentialInUse},
      {"password-does-not-meet-requirements", std::nullopt, C::weakPassword},
      {"user-disabled", std::nullopt, C::userDisabled},
      {"quota-exceeded", std::nullopt, C::tooManyRequests},
      {"deadline-exceeded", std::nullopt, C::network},
      {"web-context-cancelled", std::nullopt, C::cancelled},
      {"user-cancelled", std::nullopt, C::cancelled},
      {"popup-blocked", std::nullopt, C::popupBlocked},
      {"account-exists-with-different-credential", std::nullopt, C::accountExistsWithDifferentCredential},
      {"user-token-expired", std::nullopt, C::requiresRecentLogin},
      {"user-mismatch", std::nullopt, C::userMismatch},
      // Exact and case-sensitive: near misses are unknown.
      {"Invalid-Credential", std::nullopt, C::unknown},
      {"provider-already-linked", std::nullopt, C::unknown},
      {"", std::nullopt, C::unknown},
  };
  // Both ways in must agree: the plain lookup and the factory that builds the failure. The factory
  // also keeps the code as it was received in debugCode, so an unknown code can still be told
  // apart in diagnostics.
  for (const Case& c : cases) {
    EXPECT_EQ(authFailureCodeFor(c.code, c.message), c.expected) << c.code;
    const AuthFailure failure = AuthFailure::fromFirebaseCode(c.code, c.message);
    EXPECT_EQ(failure.code(), c.expected);
    EXPECT_EQ(failure.debugCode(), QString(c.code));
  }
}

TEST(AuthFailure, EachCodeShowsItsSentenceAndCancelledShowsNothing) {
  EXPECT_EQ(AuthFailure(AuthFailureCode::invalidCredentials).message(),
            "That email and password don't match. Try again, or reset your password.");
  EXPECT_EQ(AuthFailure(AuthFailureCode::verificationDailyLimit).message(),
            "You've asked for 10 links today. Try again tomorrow, or open the last link we sent.");
  EXPECT_EQ(AuthFailure(AuthFailureCode::inviteOnly).message(),
            "Larkspan is invite-only. To join, open an invite link from someone who's already a member.");
  EXPECT_EQ(AuthFailure(AuthFailureCode::unknown).message(), "Something went wrong. Try again.");
  // Cancelling is the person's own choice, so there is no sentence, and callers must be ready for
  // a missing message.
  EXPECT_EQ(AuthFailure(AuthFailureCode::cancelled).message(), std::nullopt);
  // The loop counts on the enumerators running from 0 without gaps and on unknown being the last
  // one. A code added after unknown would not be checked here.
  for (int i = 0; i <= static_cast<int>(AuthFailureCode::unknown); ++i) {
    const auto code = static_cast<AuthFailureCode>(i);
    EXPECT_EQ(authFailureMessage(code).has_value(), code != AuthFailureCode::cancelled)
        << authFailureCodeName(code).toStdString();
  }
  // The debug code is part of equality: two network failures are equal with the same debug code
  // and differ when one of them has none.
  EXPECT_EQ(AuthFailure(AuthFailureCode::network, QString("x")),
            AuthFailure(AuthFailureCode::network, QString("x")));
  EXPECT_NE(AuthFailure(AuthFailureCode::network, QString("x")), AuthFailure(AuthFailureCode::network));
  EXPECT_EQ(AuthFailure(AuthFailureCode::unknown, QString("no-user")).toString(),
            "AuthFailure(code: unknown, debugCode: no-user)");
}

// Code that handles failures in general sees each session failure as a base::Failure: the sentence (or the
// diagnostic line when there is none to show) and what() as the diagnostic line with the code.
TEST(AuthFailure, SessionFailuresAreBaseFailures) {
  // raise throws the failure under test. message is the text to show and what the diagnostic line;
  // the two differ when a sentence exists.
  struct Case {
    std::function<void()> raise;
    QString message;
    std::string what;
  };
  // A cancelled failure has no sentence, so this one line is expected both as the message and as
  // what().
  const QString cancelledLine = QStringLiteral("AuthFailure(code: cancelled, debugCode: null)");
  // A Google failure shows its description when it has one and its diagnostic line otherwise.
  // AuthActionFailure writes its code as a number, 1 for invalid, where the others write the name,
  // so reordering that enum would change the line.
  const Case cases[] = {
      {[] { throw AuthFailure(AuthFailureCode::unknown, QString("no-user")); },
       "Something went wrong. Try again.", "AuthFailure(code: unknown, debugCode: no-user)"},
      {[] { throw AuthFailure(AuthFailureCode::cancelled); }, cancelledLine, cancelledLine.toStdString()},
      {[] { throw AccountDeletionFailure(AccountDeletionFailureCode::network, QString("unavailable")); },
       accountDeletionFailureMessage(AccountDeletionFailureCode::network),
       "AccountDeletionFailure(code: network, debugCode: unavailable)"},
      {[] { throw AuthActionFailure(AuthActionFailureCode::invalid, QString("invalid-action-code")); },
       authActionFailureMessage(AuthActionFailureCode::invalid), "AuthActionFailure(1, invalid-action-code)"},
      {[] { throw GoogleSignInFailure(GoogleSignInFailureCode::canceled, QString("The browser closed.")); },
       "The browser closed.", "GoogleSignInFailure(canceled: The browser closed.)"},
      {[] { throw GoogleSignInFailure(GoogleSignInFailureCode::uiUnavailable); },
       "GoogleSignInFailure(uiUnavailable)", "GoogleSignInFailure(uiUnavailable)"},
      {[] {
         // The number 1 is refused and not read as true. The parser itself raises the failure,
         // which has one text for both the message and what().
         AccountSyncResult::fromJson(QJsonObject{{"emailVerified", 1}});
       },
       "syncAccount: \"emailVerified\" is not true or false",
       "syncAccount: \"emailVerified\" is not true or false"},
  };
  for (const Case& c : cases)
    testing::expectBaseFailure(c.raise, c.message, c.what);
}

TEST(AuthValidation, EmailShapeAfterTrimming) {
  // An empty optional means that there is nothing to complain about; otherwise the validator
  // returns the sentence to show.
  const std::optional<QString> valid;
  const QString empty = "Enter your email address.";
  const QString invalid = "Enter a valid email address.";
  // Trimming removes a no-break space and a tab as well as plain spaces, but the same no-break
  // space inside the domain makes the address invalid. Text made of spaces alone gets the sentence
  // for an empty field, not the one for a wrong address.
  const std::pair<QString, std::optional<QString>> cases[] = {
      {"  ada@example.com  ", valid},
      {QString::fromUtf8("\u00a0ada@example.com\t"), valid},
      {"ada@example", invalid},
      {"ada lovelace@example.com", invalid},
      {"ada@@example.com", invalid},
      {"ada@exa@mple.com", invalid},
      {QString::fromUtf8("ada@exa\u00a0mple.com"), invalid},
      {"", empty},
      {"    ", empty},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(validateEmail(text), expected) << text.toStdString();
}

TEST(AuthValidation, NewPasswordCountsUtf16UnitsWithoutTrimming) {
  // Both limits are inclusive: 8 and 4096 units pass, 7 and 4097 do not. Eight spaces pass because
  // a password is taken exactly as typed; trimming would leave nothing of it.
  const std::pair<QString, std::optional<QString>> cases[] = {
      {QString(7, 'a'), QString("Use at least 8 characters.")},
      {QString(8, 'a'), std::nullopt},
      {QString(8, ' '), std::nullopt},
      {QString(4096, 'a'), std::nullopt},
      {QString(4097, 'a'), QString("Use 4096 characters or fewer.")},
      // Four astral characters are eight UTF-16 units.
      {QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600"), std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(validateNewPassword(text), expected) << text.size();
}

}  // namespace
}  // namespace larkspan
