// The session across restarts of the client: restored from the secure key storage without a round trip,
// checked in the background, saved after every token change, erased on sign-out; anything unreadable means
// signed out.

#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/in_memory_auth_backend.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>

namespace larkspan::testing {
namespace {

using fb::auth::AuthOperation;
using Kind = plugins::SecureKeyStorageError::Kind;

// Has to equal the name Auth saves under, made of the API key and the app's name; otherwise
// stored() finds nothing and put() writes where no one reads.
const QString kSessionKey = QStringLiteral("fb.auth.session:test-api-key:[DEFAULT]");

class FbAuthSession : public ::testing::Test {
 protected:
  // Every instance shares the app, the service, the storage and the clock, so making a second one
  // stands for a restart of the program. The signal is connected before any restore, so the first
  // report is recorded too, with "none" for signed out.
  std::unique_ptr<fb::auth::Auth> makeAuth() {
    auto auth = std::make_unique<fb::auth::Auth>(app, service, &storage, &clock);
    QObject::connect(auth.get(), &fb::auth::Auth::currentUserChanged,
                     [this](const std::optional<fb::auth::User>& user) {
                       reports.append(user ? user->uid : QString("none"));
                     });
    return auth;
  }

  // Signs in with one instance and ends it, as a quit of the program would.
  QString signInAndQuit() {
    const QString uid = service->addPasswordAccount("ada@x.test", "correct-horse", true);
    auto first = makeAuth();
    run(first->restoreSession());
    run(first->signInWithEmailAndPassword("ada@x.test", "correct-horse"));
    // Destroyed without signing out, which leaves the session in the storage. The reports of this
    // instance are then dropped, so a test sees only those of its own.
    first.reset();
    reports.clear();
    return uid;
  }

  // Declared before service, which is given its address.
  ManualClock clock;
  std::shared_ptr<fb::App> app = testApp();
  std::shared_ptr<fb::auth::InMemoryAuthBackend> service =
      std::make_shared<fb::auth::InMemoryAuthBackend>(&clock);
  plugins::MemorySecureKeyStorage storage;
  QStringList reports;
};

TEST_F(FbAuthSession, RestartRestoresTheUserAndItsTokenWithoutARoundTrip) {
  const QString uid = signInAndQuit();
  ASSERT_TRUE(storage.stored(kSessionKey));
  EXPECT_FALSE(storage.stored(kSessionKey)->contains("correct-horse")) << "the password is never kept";

  auto auth = makeAuth();
  EXPECT_FALSE(auth->currentUser()) << "nothing before the restore";
  service->hold(AuthOperation::lookup);  // the background check must not be needed for the user or the token
  run(auth->restoreSession());
  EXPECT_TRUE(auth->restored());
  ASSERT_TRUE(auth->currentUser());
  EXPECT_EQ(auth->currentUid(), uid);
  EXPECT_TRUE(auth->currentUser()->emailVerified);
  // Exactly one report: the restored user, without a signed-out state before it.
  EXPECT_EQ(reports, QStringList({uid}));
  EXPECT_FALSE(run(auth->getIdToken()).isEmpty());
  // The token just returned was the stored one. The count is of calls to the shared service, so it
  // would include any refresh made before the restart.
  EXPECT_EQ(service->calls(AuthOperation::refresh), 0);
  service->release(AuthOperation::lookup);

  // An hour later the stored token no longer serves, so the next request makes exactly one
  // refresh.
  clock.advance(3600);
  EXPECT_FALSE(run(auth->getIdToken()).isEmpty());
  EXPECT_EQ(service->calls(AuthOperation::refresh), 1);
}

TEST_F(FbAuthSession, RefreshedTokensAreSavedForTheNextStart) {
  signInAndQuit();
  {
    auto auth = makeAuth();
    run(auth->restoreSession());
    // 3500 seconds are enough for a refresh, 100 fewer than the hour used in the restart test. The
    // block then ends this instance, so the next one has only the storage to go by.
    clock.advance(3500);
    run(auth->getIdToken());
    EXPECT_EQ(service->calls(AuthOperation::refresh), 1);
  }
  auto next = makeAuth();
  run(next->restoreSession());
  run(next->getIdToken());
  EXPECT_EQ(service->calls(AuthOperation::refresh), 1) << "the token saved after the refresh is still fresh";
}

TEST_F(FbAuthSession, UnreadableSessionsMeanSignedOut) {
  // A real session serves as the basis, so each altered copy differs from a readable one in a
  // single point.
  const QByteArray good = [&] {
    signInAndQuit();
    return *storage.stored(kSessionKey);
  }();
  QByteArray otherVersion = good;
  // QByteArray::replace changes nothing when the pattern is absent. If the saved format changes,
  // the copy stays readable and the loop below fails, which shows that the pattern needs updating.
  otherVersion.replace("\"v\":1", "\"v\":7");
  QByteArray noRefreshToken = good;
  // Misspelling the name keeps the JSON valid while the required field is missing.
  noRefreshToken.replace("\"refreshToken\"", "\"refreshTokn\"");
  QByteArray wrongType = good;
  wrongType.replace("\"emailVerified\":true", "\"emailVerified\":\"yes\"");
  const QByteArray cases[] = {"",
                              "garbage",
                              QByteArray(1000, '\0'),
                              "[]",
                              "{}",
                              otherVersion,
                              noRefreshToken,
                              wrongType,
                              good.left(good.size() / 2)};
  for (const QByteArray& bytes : cases) {
    // Needed in every round, because the round before ended with the session erased.
    storage.put(kSessionKey, bytes);
    reports.clear();
    auto auth = makeAuth();
    run(auth->restoreSession());
    EXPECT_FALSE(auth->currentUser()) << bytes.left(40).toStdString();
    EXPECT_EQ(reports, QStringList({"none"})) << "the stream still reports once";
    EXPECT_FALSE(storage.stored(kSessionKey)) << "a session that cannot be read is erased";
  }
}

TEST_F(FbAuthSession, AStoreThatCannotBeReachedSignsOutButKeepsTheSession) {
  signInAndQuit();
  storage.setFailure(Kind::unavailable);
  auto locked = makeAuth();
  run(locked->restoreSession());
  EXPECT_FALSE(locked->currentUser());
  // The failure is lifted only to look at the storage; the restore above ran while it was in
  // force.
  storage.setFailure(std::nullopt);
  EXPECT_TRUE(storage.stored(kSessionKey)) << "it may open again: kept";

  // Damage is the opposite case: waiting will not make the session readable, so it is erased,
  // where an unreachable store kept it.
  storage.markCorrupt(kSessionKey);
  auto damaged = makeAuth();
  run(damaged->restoreSession());
  EXPECT_FALSE(damaged->currentUser());
  EXPECT_FALSE(storage.stored(kSessionKey));
}

TEST_F(FbAuthSession, SignOutErasesTheSessionAndSaysSoWhenItCannot) {
  signInAndQuit();
  auto auth = makeAuth();
  run(auth->restoreSession());
  run(auth->signOut());
  EXPECT_FALSE(storage.stored(kSessionKey));

  run(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse"));
  // Set after the sign-in, so the session was saved and only the erasing fails.
  storage.setFailure(Kind::unavailable);
  const auto error = failureOf<fb::auth::AuthException>(auth->signOut());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "internal-error");
  EXPECT_FALSE(auth->currentUser()) << "signed out here all the same";
}

TEST_F(FbAuthSession, RestoredSessionTheServiceNoLongerAcceptsIsSignedOut) {
  const QString uid = signInAndQuit();
  service->setDisabled(uid, true);
  auto auth = makeAuth();
  run(auth->restoreSession());
  // The restore itself trusts the stored session and reports the user; the refusal comes later
  // from the background lookup, so the test has to wait for it. That is why the reports hold the
  // uid and then "none".
  ASSERT_TRUE(spinUntil([&] { return !auth->currentUser(); }));
  EXPECT_EQ(reports, QStringList({uid, "none"}));
  EXPECT_FALSE(storage.stored(kSessionKey));
}

TEST_F(FbAuthSession, RestoredSessionOfflineStaysSignedIn) {
  const QString uid = signInAndQuit();
  service->setOffline(true);
  auto auth = makeAuth();
  run(auth->restoreSession());
  // The counter includes calls made by signInAndQuit on the same service, so the threshold is two:
  // one lookup from that sign-in and one from the background check.
  ASSERT_TRUE(spinUntil([&] { return service->calls(AuthOperation::lookup) >= 2; }));
  // Gives the failed lookup time to reach Auth; without it the checks could pass before the
  // failure was handled.
  spinEventLoop();
  EXPECT_EQ(auth->currentUid(), uid);
  EXPECT_TRUE(storage.stored(kSessionKey));
}

}  // namespace
}  // namespace larkspan::testing
