// The session repository over the in-memory authentication service: the auth state stream (order,
// de-duplication, the token rule and its throttle on the monotonic clock), the guard and its telemetry, the
// mail functions' failures, Google and Apple, linking and signing out.

#include "tests/unit/auth/auth_test_support.h"

#include <QJsonArray>

namespace larkspan::testing {
namespace {

using fb::auth::AuthOperation;
using fb::auth::InMemoryAuthBackend;

// The base fixture's members are constructed before repository, so the service, clock, telemetry
// and Google client that the tests script already exist when makeRepository() runs. GoogleTest
// builds a new fixture for each test, so accounts, counters and the refresh limit never carry over
// from one test to the next.
class AuthRepositoryTest : public SessionFixture {
 protected:
  template <class T>
  AuthFailure failure(QCoro::Task<T>&& task) {
    auto failure = failureOf<AuthFailure>(std::move(task));
    EXPECT_TRUE(failure) << "expected an AuthFailure";
    return failure ? *failure : AuthFailure(AuthFailureCode::unknown, QString("none raised"));
  }

  // A password account whose record says verified while its tokens lack the claim, signed in.
  QString signInLaggingAccount() {
    const QString uid = service->addPasswordAccount("ada@x.test", "correct-horse", true);
    // The override needs the uid, so the account comes first, and it must be in place before the
    // sign-in so that the first token already says false while the record says true.
    service->setTokenClaimOverrides(uid, QJsonObject{{"email_verified", false}});
    run(repository->signInWithEmail("ada@x.test", "correct-horse"));
    return uid;
  }

  // Counts each refresh at the service, including those a test forces itself with
  // getIdToken(true), so expected numbers must allow for both sources.
  int refreshes() const { return service->calls(AuthOperation::refresh); }

  std::shared_ptr<FirebaseAuthRepository> repository = makeRepository();
};

// The trail has one word per emitted value: "none" for signed out, otherwise the user's
// emailVerified flag. Sign-in, reload and forced token give three occasions to emit, but only the
// first changes the user, so the trail grows by one word.
TEST_F(AuthRepositoryTest, TheFirstValueIsEmittedEvenWhenNoneAndRepeatsAreDropped) {
  AuthStateRecorder states(repository->authStateChanges());
  // Checked without turning the event loop here first. It is an ASSERT because last() is read
  // next.
  ASSERT_EQ(states.values.size(), 1u);
  EXPECT_EQ(states.last(), std::nullopt);

  service->addPasswordAccount("ada@x.test", "correct-horse", true);
  run(repository->signInWithEmail("ada@x.test", "correct-horse"));
  spinEventLoop();
  run(auth->reload());  // the service reports the same record again
  // A new token is a different kind of change from a reload, yet the user it leads to is equal to
  // the last one and must be dropped too.
  run(auth->getIdToken(true));
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none,true");

  run(repository->signOut());
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none,true,none");
  // The Google client is signed out as well, although this session was opened with a password.
  EXPECT_EQ(google->signOuts, 1);
}

// The record says true and the claim says false, so the stream reports false after one forced
// refresh that does not help. The clock then goes to 29 s, inside the limit, and to 31 s, beyond
// it, where a second refresh brings the claim and the value turns true.
TEST_F(AuthRepositoryTest, ClaimsLaggingTheRecordReportUnverifiedUntilTheTokenCatchesUp) {
  AuthStateRecorder states(repository->authStateChanges());
  const QString uid = signInLaggingAccount();
  // Waiting for the second value is not enough alone; the extra turn of the loop afterwards gives
  // a wrong third value the chance to show up.
  spinUntil([&] { return states.values.size() >= 2; });
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none,false");
  EXPECT_EQ(refreshes(), 1);  // one forced refresh; the change it caused found the limit in force

  // Another change within 30 s: still not verified, no refresh.
  clock.fake.advance(std::chrono::seconds(29));
  // A reload is what makes the stream look at the token again; advancing the clock alone triggers
  // nothing in this test.
  run(auth->reload());
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none,false");
  EXPECT_EQ(refreshes(), 1);

  // Past the limit the next change refreshes once more, and the refreshed token now carries the claim.
  service->setTokenClaimOverrides(uid, {});
  // 29 s and 2 s make 31 s since the first refresh, just over the 30 s limit.
  clock.fake.advance(std::chrono::seconds(2));
  run(auth->reload());
  // The refresh finishes asynchronously, so the test waits for the value rather than for a fixed
  // number of loop turns.
  spinUntil([&] { return states.last() && states.last()->emailVerified; });
  EXPECT_EQ(states.verifiedTrail(), "none,false,true");
  EXPECT_EQ(refreshes(), 2);
}

// clock.fake moves the monotonic time and wallOffsetSeconds moves only the wall clock, so the two
// can be driven in opposite directions.
TEST_F(AuthRepositoryTest, TheRefreshLimitRunsOnTheMonotonicClockNotTheWallClock) {
  AuthStateRecorder states(repository->authStateChanges());
  signInLaggingAccount();
  spinEventLoop();
  // The later counts build on this first refresh, which starts the limit, so there is no point in
  // going on without it.
  ASSERT_EQ(refreshes(), 1);

  // The computer's clock is set back an hour; 31 s of real time later the limit has passed all the same.
  clock.wallOffsetSeconds = -3600;
  // Measured on the wall clock, the time since the first refresh would be -3600 + 31 = -3569 s and
  // the limit would seem far from over.
  clock.fake.advance(std::chrono::seconds(31));
  run(auth->reload());
  spinEventLoop();
  EXPECT_EQ(refreshes(), 2);

  // And setting it forward does not end the limit early.
  clock.wallOffsetSeconds = -3600 + 600;
  // Only 1 s has passed since the second refresh, while the wall clock has moved by 600 + 1 = 601
  // s. A limit on the wall clock would allow a third refresh here.
  clock.fake.advance(std::chrono::seconds(1));
  run(auth->reload());
  spinEventLoop();
  EXPECT_EQ(refreshes(), 2);
  EXPECT_EQ(states.verifiedTrail(), "none,false");
}

// Both recorders subscribe before the sign-in, so both streams meet the same lagging token. With a
// limit kept per stream the count would be 2; the second listener must still report false although
// no refresh was made for it.
TEST_F(AuthRepositoryTest, OneRefreshLimitIsSharedByEveryListener) {
  AuthStateRecorder first(repository->authStateChanges());
  AuthStateRecorder second(repository->authStateChanges());
  signInLaggingAccount();
  spinEventLoop();
  EXPECT_EQ(first.verifiedTrail(), "none,false");
  EXPECT_EQ(second.verifiedTrail(), "none,false");
  EXPECT_EQ(refreshes(), 1);
}

// With no readable claim there is nothing to set against the record, so its true goes through and
// no refresh is spent on it.
TEST_F(AuthRepositoryTest, ATokenThatCannotBeReadLeavesTheRecordsFlag) {
  // Must come before the sign-in, since the token issued there is the one the stream examines.
  service->setIssueUndecodableTokens(true);
  AuthStateRecorder states(repository->authStateChanges());
  service->addPasswordAccount("ada@x.test", "correct-horse", true);
  run(repository->signInWithEmail("ada@x.test", "correct-horse"));
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none,true");
  EXPECT_EQ(refreshes(), 0);
}

// The same mismatch that holds a password account at false is set up here, a true record and a
// false claim, but the value stays true for an account whose provider is Google.
TEST_F(AuthRepositoryTest, AGoogleAccountIsNeverCheckedAgainstItsToken) {
  google->outcomes.push_back(InMemoryAuthBackend::googleIdToken("g-1", "grace@x.test", true));
  AuthStateRecorder states(repository->authStateChanges());
  const AuthUser signedIn = run(repository->signInWithGoogle());
  service->setTokenClaimOverrides(signedIn.uid, QJsonObject{{"email_verified", false}});
  // The override only shows in tokens issued after it, so a new one is forced; this also gives the
  // stream a change to react to.
  run(auth->getIdToken(true));
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none,true");
  EXPECT_EQ(refreshes(), 1);  // only the one asked for above
  EXPECT_EQ(signedIn.providers, std::vector<AuthProviderKind>{AuthProviderKind::google});
}

// Auth changes are handled strictly in order: the check of the signed-in user is parked inside its
// refresh, the sign-out happens meanwhile, and its value may only come out after the one being
// checked. If the late check could emit last, the stream would end on a user who is gone.
TEST_F(AuthRepositoryTest, ASlowTokenCheckOvertakenByASignOutEndsSignedOut) {
  AuthStateRecorder states(repository->authStateChanges());
  service->hold(AuthOperation::refresh);
  signInLaggingAccount();
  // Signing out before the refresh has reached the service would test a different order, so the
  // test waits until exactly one call is parked.
  spinUntil([&] { return service->waiting(AuthOperation::refresh) == 1; });
  run(repository->signOut());
  spinEventLoop();
  EXPECT_EQ(states.verifiedTrail(), "none");  // the sign-out waits behind the check

  service->release(AuthOperation::refresh);
  spinUntil([&] { return states.values.size() >= 3; });
  spinEventLoop();
  // The overtaken check still emits its false, and the final value is the sign-out's.
  EXPECT_EQ(states.verifiedTrail(), "none,false,none");
  EXPECT_EQ(states.last(), std::nullopt);
}

// reloadUser() pushes the reloaded user into the stream itself. The claim is pinned to false, so a
// value that went through the token rule would stay unverified; the push has to show true
// regardless.
TEST_F(AuthRepositoryTest, ReloadPushesTheVerifiedAccountWithoutWaitingForTheToken) {
  AuthStateRecorder states(repository->authStateChanges());
  const QString uid = service->addPasswordAccount("ada@x.test", "correct-horse", false);
  run(repository->signInWithEmail("ada@x.test", "correct-horse"));
  spinEventLoop();
  ASSERT_EQ(states.verifiedTrail(), "none,false");

  // This changes the record at the service only. The signed-in client learns of it through the
  // reload below.
  service->setEmailVerified(uid, true);
  service->setTokenClaimOverrides(uid, QJsonObject{{"email_verified", false}});
  const auto reloaded = run(repository->reloadUser());
  spinEventLoop();
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->emailVerified);
  EXPECT_TRUE(states.last() && states.last()->emailVerified);
  EXPECT_EQ(reloaded->uid, uid);
}

// Having no account is an ordinary answer here, unlike the operations further down that raise
// no-current-user.
TEST_F(AuthRepositoryTest, ReloadWithNobodySignedInIsNone) {
  EXPECT_EQ(run(repository->reloadUser()), std::nullopt);
}

// A mistake by the user is an expected outcome: it gets its own code and a message to show, and
// telemetry stays empty.
TEST_F(AuthRepositoryTest, AWrongPasswordIsInvalidCredentialsAndNotRecorded) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  const AuthFailure f = failure(repository->signInWithEmail("ada@x.test", "wrong"));
  EXPECT_EQ(f.code(), AuthFailureCode::invalidCredentials);
  EXPECT_EQ(f.debugCode(), "invalid-credential");
  EXPECT_EQ(f.message(), "That email and password don't match. Try again, or reset your password.");
  EXPECT_TRUE(telemetry->reasons.isEmpty());
}

// The first scripted token signs in and the second is used up by linkGoogle(), on an account that
// already has Google. The service's code has no AuthFailureCode of its own, so it becomes unknown
// while debugCode keeps the original text, and telemetry gets it as "label failed (code)".
TEST_F(AuthRepositoryTest, UnknownServiceCodesAreKeptAndRecordedUnderTheLabel) {
  google->outcomes.push_back(InMemoryAuthBackend::googleIdToken("g-1", "grace@x.test", true));
  google->outcomes.push_back(InMemoryAuthBackend::googleIdToken("g-2", "grace2@x.test", true));
  run(repository->signInWithGoogle());
  const AuthFailure f = failure(repository->linkGoogle());
  EXPECT_EQ(f.code(), AuthFailureCode::unknown);
  EXPECT_EQ(f.debugCode(), "provider-already-linked");
  EXPECT_EQ(telemetry->reasons, QStringList{"linkGoogle failed (provider-already-linked)"});
}

// An outcome is either a failure the client raises or an optional token. The empty optional in the
// last row stands for a client that finishes without an ID token, which counts as a provider
// failure too. Only the cancelled row expects nothing in telemetry.
TEST_F(AuthRepositoryTest, GoogleClientOutcomesBecomeCancelledOrProviderFailed) {
  struct Case {
    ScriptedGoogleClient::Outcome outcome;
    AuthFailureCode code;
    QString debugCode;
    QStringList recorded;
  };
  const Case cases[] = {
      {GoogleSignInFailure(GoogleSignInFailureCode::canceled, QString("Google returned no code.")),
       AuthFailureCode::cancelled,
       "google-canceled",
       {}},
      {GoogleSignInFailure(GoogleSignInFailureCode::uiUnavailable,
                           QString("The browser could not be opened.")),
       AuthFailureCode::providerFailed,
       "google-uiUnavailable",
       {"signInWithGoogle failed (google-uiUnavailable)"}},
      {GoogleSignInFailure(GoogleSignInFailureCode::unknownError),
       AuthFailureCode::providerFailed,
       "google-unknownError",
       {"signInWithGoogle failed (google-unknownError)"}},
      {std::optional<QString>(),
       AuthFailureCode::providerFailed,
       "google-no-id-token",
       {"signInWithGoogle failed (google-no-id-token)"}},
  };
  for (const Case& c : cases) {
    telemetry->reasons.clear();
    // Assigned rather than appended, and the reasons are cleared as well, so that each case sees
    // only its own outcome and its own record.
    google->outcomes = {c.outcome};
    const AuthFailure f = failure(repository->signInWithGoogle());
    EXPECT_EQ(f.code(), c.code) << c.debugCode.toStdString();
    EXPECT_EQ(f.debugCode(), c.debugCode);
    EXPECT_EQ(telemetry->reasons, c.recorded);
  }
  // A cancelled sign-in has no message, so there is nothing to show the user.
  EXPECT_EQ(AuthFailure(AuthFailureCode::cancelled).message(), std::nullopt);
}

// Nobody is signed in, yet linking and reauthenticating report apple-unavailable and not
// no-current-user: the missing provider is decided before the account is looked at.
TEST_F(AuthRepositoryTest, EveryAppleOperationFailsAtOnceAndIsRecorded) {
  EXPECT_EQ(failure(repository->signInWithApple()),
            AuthFailure(AuthFailureCode::providerFailed, QString("apple-unavailable")));
  EXPECT_EQ(failure(repository->linkApple()).debugCode(), "apple-unavailable");
  EXPECT_EQ(failure(repository->reauthenticateWithApple()).code(), AuthFailureCode::providerFailed);
  EXPECT_EQ(telemetry->reasons,
            QStringList({"signInWithApple failed (apple-unavailable)", "linkApple failed (apple-unavailable)",
                         "reauthenticateWithApple failed (apple-unavailable)"}));
}

// The reason does reach telemetry, hence the size of 1, but the error raised there must not
// replace the AuthFailure the caller is waiting for.
TEST_F(AuthRepositoryTest, AFailingTelemetryNeverChangesTheOutcome) {
  telemetry->failing = true;
  EXPECT_EQ(failure(repository->linkApple()).code(), AuthFailureCode::providerFailed);
  EXPECT_EQ(telemetry->reasons.size(), 1);
}

// The account is checked before anything leaves the app, so no function is called and no Google
// sign-in is started, as the last two expectations show.
TEST_F(AuthRepositoryTest, OperationsThatNeedAnAccountFailWithoutOne) {
  EXPECT_EQ(failure(repository->sendVerificationEmail()),
            AuthFailure(AuthFailureCode::unknown, QString("no-current-user")));
  EXPECT_EQ(failure(repository->reauthenticateWithPassword("x")).debugCode(), "no-current-user");
  EXPECT_EQ(failure(repository->linkGoogle()).debugCode(), "no-current-user");
  EXPECT_TRUE(functionsServer.requests().empty());
  EXPECT_EQ(google->authentications, 0);
}

// The reason in the error's details is looked at first, and the status code decides only when
// there is none. Both 429 rows carry RESOURCE_EXHAUSTED, for example, but daily-limit and
// rate-limited lead to different codes.
TEST_F(AuthRepositoryTest, MailFunctionFailuresMapByReasonThenByCode) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  run(repository->signInWithEmail("ada@x.test", "correct-horse"));
  struct Case {
    ScriptedReply reply;
    AuthFailureCode code;
    QString debugCode;
  };
  const Case cases[] = {
      {callableError(429, "RESOURCE_EXHAUSTED", QString("daily-limit")),
       AuthFailureCode::verificationDailyLimit, "daily-limit"},
      {callableError(400, "FAILED_PRECONDITION", QString("cooldown")), AuthFailureCode::tooManyRequests,
       "cooldown"},
      {callableError(429, "RESOURCE_EXHAUSTED", QString("rate-limited")), AuthFailureCode::tooManyRequests,
       "rate-limited"},
      {callableError(400, "INVALID_ARGUMENT", QString("invalid-email")), AuthFailureCode::invalidEmail,
       "invalid-email"},
      {callableError(503, "UNAVAILABLE", std::nullopt), AuthFailureCode::network, "unavailable"},
      {callableError(504, "DEADLINE_EXCEEDED", std::nullopt), AuthFailureCode::network, "deadline-exceeded"},
      // A reason decides, whatever the code says.
      {callableError(503, "UNAVAILABLE", QString("blocked")), AuthFailureCode::unknown, "blocked"},
      {callableError(500, "INTERNAL", std::nullopt), AuthFailureCode::unknown, "internal"},
  };
  for (const Case& c : cases) {
    functionsServer.enqueue(c.reply);
    const AuthFailure f = failure(repository->sendVerificationEmail());
    EXPECT_EQ(f.code(), c.code) << c.debugCode.toStdString();
    EXPECT_EQ(f.debugCode(), c.debugCode);
  }
  // Of the eight cases only the two that end as unknown are recorded. Failures with a code of
  // their own leave no trace here.
  EXPECT_EQ(telemetry->reasons, QStringList({"sendVerificationEmail failed (blocked)",
                                             "sendVerificationEmail failed (internal)"}));
  const auto& last = functionsServer.requests().back();
  EXPECT_EQ(last.path(), "/demo-test/australia-southeast1/sendVerificationEmail");
  // A callable function expects its arguments under "data", and the wrapper is sent even when
  // there are none.
  EXPECT_EQ(QJsonDocument::fromJson(last.body).object(), QJsonObject({{"data", QJsonObject()}}));
}

// Spaces and capitals must arrive as typed: the client neither trims nor lowercases the address.
TEST_F(AuthRepositoryTest, PasswordResetSendsTheAddressUnchangedAndNeedsNoAccount) {
  functionsServer.enqueue(ScriptedReply::json(200, R"({"result":null})"));
  run(repository->requestPasswordReset(" Ada@X.test "));
  ASSERT_EQ(functionsServer.requests().size(), 1u);
  EXPECT_EQ(QJsonDocument::fromJson(functionsServer.requests()[0].body).object(),
            QJsonObject({{"data", QJsonObject{{"email", " Ada@X.test "}}}}));
}

// By the time the mail is requested the password is already linked, so a failing mail cannot undo
// it. The operation returns the linked user and the failure goes to telemetry only. The three
// values are none, the invite placeholder and the linked account.
TEST_F(AuthRepositoryTest, LinkingAPasswordSucceedsAlthoughTheVerificationMailFails) {
  AuthStateRecorder states(repository->authStateChanges());
  run(repository->signInWithCustomToken(InMemoryAuthBackend::customToken("invitee")));
  spinEventLoop();
  ASSERT_TRUE(states.last() && states.last()->isInvitePlaceholder());

  // Queued before the link call, because linkEmailPassword sends the verification mail as part of
  // its own work.
  functionsServer.enqueue(callableError(500, "INTERNAL", std::nullopt));
  const AuthUser linked = run(repository->linkEmailPassword("new@x.test", "long-enough-pw"));
  spinEventLoop();
  EXPECT_TRUE(linked.hasPassword());
  EXPECT_EQ(linked.email, "new@x.test");
  EXPECT_EQ(telemetry->reasons, QStringList{"sendVerificationEmail after linkEmailPassword failed"});
  // The push and the service's own report of the linked account are one value.
  ASSERT_EQ(states.values.size(), 3u);
  EXPECT_EQ(states.last(), linked);
}

// The mail succeeds here, so the single recorded reason can only come from the refresh that
// follows the link.
TEST_F(AuthRepositoryTest, AFailedTokenRefreshAfterLinkingIsRecordedAndIgnored) {
  run(repository->signInWithCustomToken(InMemoryAuthBackend::customToken("invitee")));
  functionsServer.enqueue(ScriptedReply::json(200, R"({"result":null})"));
  service->failNextWithServerMessage(AuthOperation::refresh, "INTERNAL_ERROR");
  const AuthUser linked = run(repository->linkEmailPassword("new@x.test", "long-enough-pw"));
  EXPECT_TRUE(linked.hasPassword());
  EXPECT_EQ(telemetry->reasons, QStringList{"token refresh after linking a sign-in method failed"});
}

// The session ends and telemetry stays empty even though the Google client raises an error while
// signing out.
TEST_F(AuthRepositoryTest, SignOutSucceedsAlthoughTheGoogleClientFails) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  run(repository->signInWithEmail("ada@x.test", "correct-horse"));
  google->failSignOut = true;
  run(repository->signOut());
  EXPECT_EQ(auth->currentUser(), std::nullopt);
  EXPECT_TRUE(telemetry->reasons.isEmpty());
}

TEST_F(AuthRepositoryTest, ReauthenticationRefreshesTheTokenAndRefusesAnotherAccount) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  run(repository->signInWithEmail("ada@x.test", "correct-horse"));
  // Compared against a starting count, so the test does not depend on refreshes made during the
  // sign-in.
  const int before = refreshes();
  run(repository->reauthenticateWithPassword("correct-horse"));
  EXPECT_EQ(refreshes(), before + 1);
  EXPECT_EQ(failure(repository->reauthenticateWithPassword("wrong")).code(),
            AuthFailureCode::invalidCredentials);

  google->outcomes.push_back(InMemoryAuthBackend::googleIdToken("g-9", "other@x.test", true));
  EXPECT_EQ(failure(repository->reauthenticateWithGoogle()).code(), AuthFailureCode::userMismatch);
}

}  // namespace
}  // namespace larkspan::testing
