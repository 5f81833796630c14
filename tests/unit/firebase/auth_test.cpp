// Authentication over the in-memory service: the user and the user-change stream, tokens (cache, refresh
// margin, one shared refresh, failures), sign-in methods, re-authentication, linking, deletion, action codes,
// and results that arrive after the session changed.

#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/in_memory_auth_backend.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>

namespace larkspan::testing {
namespace {

using fb::auth::AuthException;
using fb::auth::AuthOperation;
using fb::auth::EmailAuthProvider;
using fb::auth::GoogleAuthProvider;
using fb::auth::InMemoryAuthBackend;

// Fixture around one Auth that talks to an in-memory account service, with a hand-moved clock and
// memory-only key storage. The three signals write into one shared list, so a test can assert
// their order relative to each other and that none fired twice.
class FbAuth : public ::testing::Test {
 protected:
  FbAuth() {
    QObject::connect(auth.get(), &fb::IdTokenSource::userChanged,
                     [this](const QString& uid) { events.append("user:" + uid); });
    QObject::connect(auth.get(), &fb::IdTokenSource::idTokenChanged, [this] { events.append("token"); });
    QObject::connect(auth.get(), &fb::auth::Auth::currentUserChanged,
                     [this](const std::optional<fb::auth::User>& user) {
                       // A signed-out user is written as "none", so the end of a session reads
                       // "user:", "token", "changed:none": the uid signal carries an empty string
                       // there, this one an empty optional.
                       events.append("changed:" + (user ? user->uid : QString("none")));
                     });
  }

  // Storage and clock are passed as plain addresses, so both must outlive the returned Auth; the
  // member order below takes care of that.
  std::unique_ptr<fb::auth::Auth> makeAuth() {
    return std::make_unique<fb::auth::Auth>(app, service, &storage, &clock);
  }

  // Runs the task to its end and gives the code of the AuthException it failed with. An empty
  // optional never equals a code string, so a call that unexpectedly succeeds shows up as a failed
  // EXPECT_EQ, not as a crash.
  template <typename T>
  std::optional<QString> codeOf(QCoro::Task<T>&& task) {
    const auto error = failureOf<AuthException>(std::move(task));
    return error ? std::optional(error->code()) : std::nullopt;
  }

  // Adds a verified password account, signs it in and then clears the event list, so the lists
  // asserted later hold only what happened after the sign-in. The account is added anew on each
  // call, so a test that calls this in a loop has to remove it between rounds.
  QString signInAda() {
    const QString uid = service->addPasswordAccount("ada@x.test", "correct-horse", true, QString("Ada"));
    run(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse"));
    events.clear();
    return uid;
  }

  // Declaration order matters: makeAuth() reads app and service and takes the addresses of storage
  // and clock, so they must be built before auth. Destruction runs in reverse, so auth is gone
  // before the objects it points to.
  ManualClock clock;
  std::shared_ptr<fb::App> app = testApp();
  std::shared_ptr<InMemoryAuthBackend> service = std::make_shared<InMemoryAuthBackend>(&clock);
  plugins::MemorySecureKeyStorage storage;
  std::unique_ptr<fb::auth::Auth> auth = makeAuth();
  QStringList events;
};

TEST_F(FbAuth, SignInGivesTheUserAndReportsItOnceInOrder) {
  const QString uid = service->addPasswordAccount("ada@x.test", "correct-horse", true, QString("Ada"));
  const fb::auth::UserCredential credential =
      run(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse"));

  ASSERT_TRUE(credential.user);
  EXPECT_EQ(credential.user->uid, uid);
  EXPECT_EQ(credential.additionalUserInfo.providerId, "password");
  // The account was put into the service beforehand, so signing in finds it and creates nothing.
  EXPECT_FALSE(credential.additionalUserInfo.isNewUser);
  const std::optional<fb::auth::User> user = auth->currentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->email, "ada@x.test");
  EXPECT_TRUE(user->emailVerified);
  EXPECT_EQ(user->displayName, "Ada");
  ASSERT_EQ(user->providerData.size(), 1u);
  EXPECT_EQ(user->providerData[0].providerId, "password");
  EXPECT_EQ(auth->currentUid(), uid);
  // Auth registers itself with the app as the token source, which is how other services on the
  // same app can get the user's token without knowing Auth.
  EXPECT_EQ(app->idTokenSource(), auth.get());
  // Comparing the whole list checks order and count at once: first the uid, then the token, then
  // the full user, each exactly one time.
  EXPECT_EQ(events, QStringList({"user:" + uid, "token", "changed:" + uid}));
}

TEST_F(FbAuth, RefusedSignInsChangeNothing) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  // A wrong password and an unknown address give the same code, so a caller cannot tell from it
  // which addresses have accounts.
  EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword("ada@x.test", "wrong")), "invalid-credential");
  EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword("nobody@x.test", "x")), "invalid-credential");
  EXPECT_EQ(codeOf(auth->createUserWithEmailAndPassword("ada@x.test", "another-pass")),
            "email-already-in-use");
  // The address is free here, so the five-character password is the only reason to refuse.
  EXPECT_EQ(codeOf(auth->createUserWithEmailAndPassword("new@x.test", "12345")), "weak-password");
  service->setDisabled(service->uidForEmail("ada@x.test"), true);
  EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse")), "user-disabled");
  // The account is still disabled from the step above, yet the scripted server message decides the
  // code. The offline case below likewise wins over the disabled state.
  service->failNextWithServerMessage(AuthOperation::signInWithPassword, "TOO_MANY_ATTEMPTS_TRY_LATER");
  EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse")), "too-many-requests");
  service->setOffline(true);
  EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse")),
            "network-request-failed");

  // After seven refusals there must be no user, no signal and no stored session; a partly applied
  // sign-in would show in one of the three.
  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
  EXPECT_TRUE(storage.empty());
}

TEST_F(FbAuth, NobodySignedInFailsEveryCurrentUserOperation) {
  // No such account exists, but the calls below must report the missing user and not a bad
  // credential.
  const auto password = EmailAuthProvider::credential("a@x.test", "pw");
  EXPECT_EQ(codeOf(auth->reload()), "no-current-user");
  EXPECT_EQ(codeOf(auth->getIdToken()), "no-current-user");
  EXPECT_EQ(codeOf(auth->getIdTokenResult(true)), "no-current-user");
  EXPECT_EQ(codeOf(auth->reauthenticateWithCredential(password)), "no-current-user");
  EXPECT_EQ(codeOf(auth->linkWithCredential(password)), "no-current-user");
  EXPECT_EQ(codeOf(auth->deleteUser()), "no-current-user");
  // The token seam answers "nobody" instead of failing.
  EXPECT_EQ(run(auth->idToken(true)), QString());
}

TEST_F(FbAuth, CachedTokenIsServedUntilFiveMinutesBeforeItExpires) {
  signInAda();
  const QString first = run(auth->getIdToken());
  // Tokens live 3600 s and are renewed once less than 300 s remain. After 3299 s there are 301 s
  // left, so the cached token is still handed out; two seconds later 299 s are left and the same
  // call refreshes.
  clock.advance(3600 - 301);
  EXPECT_EQ(run(auth->getIdToken()), first);
  EXPECT_EQ(service->calls(AuthOperation::refresh), 0);

  clock.advance(2);  // now 299 s before expiry
  const QString second = run(auth->getIdToken());
  EXPECT_NE(second, first);
  EXPECT_EQ(service->calls(AuthOperation::refresh), 1);
  // A refresh reports a new token and the current user but no "user:" entry, because the uid
  // stayed the same.
  EXPECT_EQ(events, QStringList({"token", "changed:" + auth->currentUid()}));

  // Passing true forces a refresh although the cached token was issued a moment ago; the refresh
  // count goes from 1 to 2.
  EXPECT_NE(run(auth->getIdToken(true)), second);
  EXPECT_EQ(service->calls(AuthOperation::refresh), 2);
  // Without the force flag both entry points serve the same cached token.
  EXPECT_EQ(run(auth->idToken()), run(auth->getIdToken()));
}

TEST_F(FbAuth, ConcurrentCallersShareOneRefresh) {
  signInAda();
  // Holding the refresh keeps it in flight while more callers arrive; without that the first could
  // finish before the second asks, and sharing would not be tested.
  service->hold(AuthOperation::refresh);
  auto a = start(auth->getIdToken(true));
  auto b = start(auth->getIdToken(true));
  auto c = start(auth->idToken(false));  // the cached one is still good: no wait
  // Two callers forced a refresh but only one request waits at the service: the second joined the
  // first.
  ASSERT_TRUE(spinUntil([&] { return service->waiting(AuthOperation::refresh) == 1; }));
  EXPECT_TRUE(c->done);
  EXPECT_FALSE(a->done);
  service->release(AuthOperation::refresh);
  ASSERT_TRUE(spinUntil([&] { return a->done && b->done; }));
  EXPECT_EQ(service->calls(AuthOperation::refresh), 1);
  ASSERT_TRUE(a->value && b->value);
  EXPECT_EQ(*a->value, *b->value);
  // The third caller was answered from the cache during the refresh, so it holds the older token.
  EXPECT_NE(*a->value, *c->value);
  // One shared refresh means one token signal, however many callers waited for it.
  EXPECT_EQ(events.count("token"), 1);
}

TEST_F(FbAuth, FailedRefreshReachesEveryWaiterAndTheNextCallTriesAgain) {
  signInAda();
  // The scripted failure is used up by one call. Both waiters share that call, so both get the
  // same error, and the later retry reaches a working service.
  service->failNext(AuthOperation::refresh, AuthException("network-request-failed", "offline"));
  service->hold(AuthOperation::refresh);
  auto a = start(auth->getIdToken(true));
  auto b = start(auth->idToken(true));
  service->release(AuthOperation::refresh);
  ASSERT_TRUE(spinUntil([&] { return a->done && b->done; }));
  EXPECT_EQ(errorCode(*a), "network-request-failed");
  EXPECT_EQ(errorCode(*b), "network-request-failed");
  EXPECT_TRUE(auth->currentUser()) << "a network failure keeps the session";

  // The failed refresh must not be kept as the one to share, or this call would receive the old
  // error again. Two service calls in total: the shared failure and this retry.
  EXPECT_FALSE(run(auth->getIdToken(true)).isEmpty());
  EXPECT_EQ(service->calls(AuthOperation::refresh), 2);
}

// Unlike a network failure, these four answers mean the session cannot be continued, so the
// refresh signs the user out and clears the stored session.
TEST_F(FbAuth, RefreshTheServiceRejectsEndsTheSession) {
  for (const char* message : {"USER_DISABLED", "TOKEN_EXPIRED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN"}) {
    const QString uid = signInAda();
    service->failNextWithServerMessage(AuthOperation::refresh, message);
    // Only the presence of some code is checked, whichever message was sent; what matters here is
    // the state left behind.
    EXPECT_TRUE(codeOf(auth->getIdToken(true))) << message;
    EXPECT_FALSE(auth->currentUser()) << message;
    EXPECT_EQ(events, QStringList({"user:", "token", "changed:none"})) << message;
    EXPECT_TRUE(storage.empty()) << message;
    // signInAda() adds the same address again in the next round, so the old account has to go
    // first.
    service->removeAccount(uid);
  }
}

TEST_F(FbAuth, RefreshThatFinishesAfterSignOutIsDropped) {
  signInAda();
  service->hold(AuthOperation::refresh);
  // The same late refresh is awaited through both entry points because they answer differently
  // once nobody is signed in: idToken() gives an empty string, getIdToken() fails.
  auto token = start(auth->idToken(true));
  auto strict = start(auth->getIdToken(true));
  ASSERT_TRUE(spinUntil([&] { return service->waiting(AuthOperation::refresh) == 1; }));
  // Sign-out happens while the refresh is held, so its result arrives for a session that no longer
  // exists. Storing it would leave a session behind for a user who signed out.
  run(auth->signOut());
  service->release(AuthOperation::refresh);
  ASSERT_TRUE(spinUntil([&] { return token->done && strict->done; }));

  EXPECT_EQ(token->value, QString()) << "signed out: the seam answers nobody";
  EXPECT_EQ(errorCode(*strict), "no-current-user");
  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(storage.empty()) << "the late refresh wrote no session";
}

TEST_F(FbAuth, TokenClaimsCanLagTheRecordAndBrokenTokensAreErrors) {
  const QString uid = signInAda();
  // The override changes only the claims of tokens issued from now on and leaves the account
  // record alone, hence the forced refresh on the next line.
  service->setTokenClaimOverrides(uid, {{"email_verified", false}});
  const fb::auth::IdTokenResult lagging = run(auth->getIdTokenResult(true));
  EXPECT_EQ(lagging.claims.value("email_verified"), QJsonValue(false));
  EXPECT_TRUE(auth->currentUser()->emailVerified) << "the record still says verified";
  EXPECT_EQ(lagging.signInProvider, "password");
  EXPECT_EQ(lagging.claims.value("sub").toString(), uid);

  service->setTokenClaimOverrides(uid, {});
  EXPECT_EQ(run(auth->getIdTokenResult(true)).claims.value("email_verified"), QJsonValue(true));

  // The service still issues a token, but its claims cannot be read. That is an error for the call
  // that needs the claims, not a rejected session.
  service->setIssueUndecodableTokens(true);
  EXPECT_EQ(codeOf(auth->getIdTokenResult(true)), "internal-error");
  EXPECT_TRUE(auth->currentUser()) << "an unreadable token does not end the session";
}

TEST_F(FbAuth, ReloadReportsTheRecordAndEndsASessionWhoseAccountIsGone) {
  const QString uid = service->addPasswordAccount("bo@x.test", "correct-horse", false);
  run(auth->signInWithEmailAndPassword("bo@x.test", "correct-horse"));
  // These changes are made on the service side; the signed-in user shows them only after reload()
  // has fetched the record.
  service->setEmailVerified(uid, true);
  service->setDisplayName(uid, QString("Bo"));
  events.clear();
  run(auth->reload());
  EXPECT_TRUE(auth->currentUser()->emailVerified);
  EXPECT_EQ(auth->currentUser()->displayName, "Bo");
  // Reload brings a new record but neither a new token nor another uid, so a single event is
  // expected.
  EXPECT_EQ(events, QStringList({"changed:" + uid}));

  // With the account gone, reload both fails and ends the session, including the stored copy.
  service->removeAccount(uid);
  EXPECT_EQ(codeOf(auth->reload()), "user-not-found");
  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(storage.empty());
}

TEST_F(FbAuth, ReloadThatFinishesAfterSignOutDoesNotSignBackIn) {
  signInAda();
  // reload() is served by the lookup operation, so holding it keeps the reload open across the
  // sign-out.
  service->hold(AuthOperation::lookup);
  auto reload = start(auth->reload());
  ASSERT_TRUE(spinUntil([&] { return service->waiting(AuthOperation::lookup) == 1; }));
  run(auth->signOut());
  service->release(AuthOperation::lookup);
  ASSERT_TRUE(spinUntil([&] { return reload->done; }));
  // The late record is dropped quietly: the reload finishes without an error, but must not put the
  // old user back.
  EXPECT_FALSE(reload->error);
  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(storage.empty());
}

TEST_F(FbAuth, CustomTokenSignsInWithItsClaims) {
  const auto credential =
      run(auth->signInWithCustomToken(InMemoryAuthBackend::customToken("invitee-1", {{"invite", "i-42"}})));
  // The custom token itself names the uid, and the first sign-in with it creates the account,
  // which is why isNewUser is true.
  EXPECT_EQ(credential.user->uid, "invitee-1");
  // Signing in by custom token adds no provider entry, although the token below names "custom" as
  // the sign-in provider.
  EXPECT_TRUE(credential.user->providerData.empty());
  EXPECT_TRUE(credential.additionalUserInfo.isNewUser);
  const auto token = run(auth->getIdTokenResult());
  EXPECT_EQ(token.claims.value("invite").toString(), "i-42");
  EXPECT_EQ(token.signInProvider, "custom");
  EXPECT_EQ(codeOf(auth->signInWithCustomToken("not-a-token")), "invalid-custom-token");
}

TEST_F(FbAuth, GoogleCredentialSignsInAndCreatesTheAccountOnce) {
  const auto google = GoogleAuthProvider::credential(
      InMemoryAuthBackend::googleIdToken("g-1", "cy@gmail.test", true, QString("Cy")));
  const auto first = run(auth->signInWithCredential(google));
  EXPECT_TRUE(first.additionalUserInfo.isNewUser);
  EXPECT_EQ(first.additionalUserInfo.providerId, "google.com");
  EXPECT_EQ(first.user->providerData.at(0).providerId, "google.com");
  EXPECT_TRUE(first.user->emailVerified);
  run(auth->signOut());
  // The same Google identity after a sign-out must find the account made by the first sign-in:
  // same uid, not new, and still one account in total.
  const auto second = run(auth->signInWithCredential(google));
  EXPECT_FALSE(second.additionalUserInfo.isNewUser);
  EXPECT_EQ(second.user->uid, first.user->uid);
  EXPECT_EQ(service->accountCount(), 1);

  // An address that already belongs to a password account is not taken over by a Google sign-in;
  // the caller gets its own code for this and can ask for the existing method.
  service->addPasswordAccount("dee@x.test", "correct-horse");
  EXPECT_EQ(codeOf(auth->signInWithCredential(
                GoogleAuthProvider::credential(InMemoryAuthBackend::googleIdToken("g-2", "dee@x.test")))),
            "account-exists-with-different-credential");
  EXPECT_EQ(codeOf(auth->signInWithCredential(GoogleAuthProvider::credential("garbage"))),
            "invalid-credential");
}

TEST_F(FbAuth, ReauthenticationProvesTheSameAccountOrChangesNothing) {
  const QString uid = signInAda();
  const QString before = run(auth->getIdToken());
  service->addPasswordAccount("eve@x.test", "eve-password");

  const auto done =
      run(auth->reauthenticateWithCredential(EmailAuthProvider::credential("ada@x.test", "correct-horse")));
  EXPECT_EQ(done.user->uid, uid);
  // Re-authenticating replaces the tokens although the old one had not expired. The uid stays, so
  // no "user:" event follows.
  EXPECT_NE(run(auth->getIdToken()), before) << "new tokens from the fresh sign-in";
  EXPECT_EQ(events, QStringList({"token", "changed:" + uid}));

  // Token, events and account count are captured after the successful round, so the checks at the
  // end prove that none of the refused attempts below altered the session.
  const QString current = run(auth->getIdToken());
  events.clear();
  const int accounts = service->accountCount();
  struct Case {
    fb::auth::AuthCredential credential;
    const char* code;
  };
  // Three ways to fail: the right account with a wrong password, a valid password for someone
  // else's account, and a Google identity that has no account at all.
  const Case cases[] = {
      {EmailAuthProvider::credential("ada@x.test", "wrong"), "invalid-credential"},
      {EmailAuthProvider::credential("eve@x.test", "eve-password"), "user-mismatch"},
      {GoogleAuthProvider::credential(InMemoryAuthBackend::googleIdToken("g-9", "stranger@gmail.test")),
       "user-mismatch"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codeOf(auth->reauthenticateWithCredential(c.credential)), c.code);
  EXPECT_EQ(service->accountCount(), accounts)
      << "a strange Google account is not created by re-authenticating";

  // A service that makes the account anyway gets it removed again.
  service->setIgnoreAutoCreate(true);
  EXPECT_EQ(codeOf(auth->reauthenticateWithCredential(GoogleAuthProvider::credential(
                InMemoryAuthBackend::googleIdToken("g-10", "other@gmail.test")))),
            "user-mismatch");
  EXPECT_EQ(service->accountCount(), accounts);
  EXPECT_EQ(auth->currentUid(), uid);
  EXPECT_EQ(run(auth->getIdToken()), current);
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(FbAuth, LinkingAddsSignInMethodsInOrder) {
  // A custom-token user starts with an empty provider list, so the list afterwards shows exactly
  // what was linked and in which order.
  run(auth->signInWithCustomToken(InMemoryAuthBackend::customToken("invitee-1")));
  const auto google =
      GoogleAuthProvider::credential(InMemoryAuthBackend::googleIdToken("g-1", "fi@gmail.test"));
  run(auth->linkWithCredential(google));
  const auto linked =
      run(auth->linkWithCredential(EmailAuthProvider::credential("fi@x.test", "correct-horse")));
  ASSERT_EQ(linked.user->providerData.size(), 2u);
  EXPECT_EQ(linked.user->providerData[0].providerId, "google.com");
  EXPECT_EQ(linked.user->providerData[1].providerId, "password");
  EXPECT_EQ(auth->currentUser(), linked.user);

  // A user can hold one password method only, so a second address is refused even though nobody
  // uses it.
  EXPECT_EQ(codeOf(auth->linkWithCredential(EmailAuthProvider::credential("fi2@x.test", "correct-horse"))),
            "provider-already-linked");
  run(auth->signOut());
  // The second user tries to link what the first already holds. A Google identity and an email
  // address in use are reported with different codes, and neither attempt adds an entry.
  run(auth->signInWithCustomToken(InMemoryAuthBackend::customToken("invitee-2")));
  EXPECT_EQ(codeOf(auth->linkWithCredential(google)), "credential-already-in-use");
  EXPECT_EQ(codeOf(auth->linkWithCredential(EmailAuthProvider::credential("fi@x.test", "correct-horse"))),
            "email-already-in-use");
  EXPECT_TRUE(auth->currentUser()->providerData.empty());
}

TEST_F(FbAuth, DeletionNeedsARecentSignInThenSignsOut) {
  const QString uid = signInAda();
  // Ten minutes is too long ago for deletion, although the token is good for an hour: what counts
  // is the age of the sign-in, and re-authenticating renews it.
  clock.advance(600);
  EXPECT_EQ(codeOf(auth->deleteUser()), "requires-recent-login");
  EXPECT_EQ(auth->currentUid(), uid);

  run(auth->reauthenticateWithCredential(EmailAuthProvider::credential("ada@x.test", "correct-horse")));
  // Drops the events of the re-authentication so that only those of the deletion are compared.
  events.clear();
  run(auth->deleteUser());
  EXPECT_FALSE(service->account(uid));
  EXPECT_FALSE(auth->currentUser());
  EXPECT_EQ(events, QStringList({"user:", "token", "changed:none"}));
  EXPECT_TRUE(storage.empty());
}

TEST_F(FbAuth, ActionCodesAreCheckedAppliedAndUsedOnce) {
  const QString uid = service->addPasswordAccount("gil@x.test", "correct-horse");
  const QString verify = service->createOobCode("VERIFY_EMAIL", "gil@x.test");
  const fb::auth::ActionCodeInfo info = run(auth->checkActionCode(verify));
  EXPECT_EQ(info.operation, fb::auth::ActionCodeOperation::verifyEmail);
  EXPECT_EQ(info.data.email, "gil@x.test");
  EXPECT_EQ(info.data.previousEmail, std::nullopt);
  EXPECT_FALSE(service->account(uid)->emailVerified) << "checking does not use the code";
  // A code of another kind is refused for a password reset, and the attempt does not use it up:
  // applyActionCode() below still accepts it.
  EXPECT_EQ(codeOf(auth->verifyPasswordResetCode(verify)), "invalid-action-code");
  run(auth->applyActionCode(verify));
  EXPECT_TRUE(service->account(uid)->emailVerified);
  EXPECT_EQ(codeOf(auth->applyActionCode(verify)), "invalid-action-code");

  const QString reset = service->createOobCode("PASSWORD_RESET", "gil@x.test");
  EXPECT_EQ(run(auth->verifyPasswordResetCode(reset)), "gil@x.test");
  // A refused password leaves the reset code valid, so the user can try again with a better one;
  // the next line succeeds with the same code, and only then is it spent.
  EXPECT_EQ(codeOf(auth->confirmPasswordReset(reset, "12345")), "weak-password");
  run(auth->confirmPasswordReset(reset, "new-horse-battery"));
  EXPECT_EQ(codeOf(auth->confirmPasswordReset(reset, "new-horse-battery")), "invalid-action-code");
  run(auth->signInWithEmailAndPassword("gil@x.test", "new-horse-battery"));

  const QString change =
      service->createOobCode("VERIFY_AND_CHANGE_EMAIL", "gil@x.test", QString("gil@new.test"));
  const auto changeInfo = run(auth->checkActionCode(change));
  EXPECT_EQ(changeInfo.operation, fb::auth::ActionCodeOperation::verifyAndChangeEmail);
  // For an address change, email is the new address and previousEmail the one the account has now.
  EXPECT_EQ(changeInfo.data.email, "gil@new.test");
  EXPECT_EQ(changeInfo.data.previousEmail, "gil@x.test");

  const QString expired = service->createOobCode("PASSWORD_RESET", "gil@x.test");
  service->expireOobCode(expired);
  EXPECT_EQ(codeOf(auth->verifyPasswordResetCode(expired)), "expired-action-code");
  EXPECT_EQ(codeOf(auth->checkActionCode("no-such-code")), "invalid-action-code");
  service->setDisabled(uid, true);
  // The change code was checked but never applied, so it is still unused; the disabled account is
  // what gets it refused.
  EXPECT_EQ(codeOf(auth->checkActionCode(change)), "user-disabled");
}

TEST_F(FbAuth, DestroyingTheInstanceWhileAnOperationWaitsIsSafe) {
  signInAda();
  service->hold(AuthOperation::lookup);
  // The reload task is suspended inside Auth when the instance is destroyed.
  auto reload = start(auth->reload());
  ASSERT_TRUE(spinUntil([&] { return service->waiting(AuthOperation::lookup) == 1; }));
  auth.reset();
  // The app must drop its pointer to the token source, or later token requests would go to a
  // destroyed object.
  EXPECT_EQ(app->idTokenSource(), nullptr);
  service->release(AuthOperation::lookup);
  ASSERT_TRUE(spinUntil([&] { return reload->done; }));
  // The waiting task still completes, with an error of its own, instead of touching the destroyed
  // instance or hanging forever.
  EXPECT_EQ(errorCode(*reload), "app-deleted");
}

}  // namespace
}  // namespace larkspan::testing
