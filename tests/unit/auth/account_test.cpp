// Account requests over the callable functions (the deletion failure table, signing out after a deletion,
// the strict sync reader) and account sync: how many syncs each run of auth values starts.

#include "features/auth/data/account_sync.h"
#include "features/auth/data/firebase_account_repository.h"
#include "features/auth/domain/auth_providers.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/unit/auth/auth_test_support.h"

namespace larkspan::testing {
namespace {

class AccountRepositoryTest : public SessionFixture {
 protected:
  // The callback counts before it may throw, so a failed sign-out still shows in signOuts. It uses
  // members declared below it, which works because it runs only once a test deletes an account.
  // The base constructor has already set functions by the time this member is built.
  FirebaseAccountRepository repository{functions, [this]() -> QCoro::Task<void> {
                                         ++signOuts;
                                         if (failSignOut)
                                           throw std::runtime_error("sign-out failed");
                                         co_return;
                                       }};
  int signOuts = 0;
  bool failSignOut = false;
};

TEST_F(AccountRepositoryTest, DeletionFailuresMapByCodeAndReason) {
  struct Case {
    ScriptedReply reply;
    AccountDeletionFailure expected;
  };
  // The reason matters only under FAILED_PRECONDITION: recent-login-required gives
  // requiresRecentLogin there, while the same reason under UNAVAILABLE still gives network.
  // Another reason under FAILED_PRECONDITION falls back to unknown. The status is kept as the
  // debug code in lower case with hyphens, so DEADLINE_EXCEEDED becomes deadline-exceeded.
  const Case cases[] = {
      {callableError(400, "FAILED_PRECONDITION", QString("recent-login-required")),
       AccountDeletionFailure(AccountDeletionFailureCode::requiresRecentLogin,
                              QString("failed-precondition"))},
      {callableError(400, "FAILED_PRECONDITION", QString("other")),
       AccountDeletionFailure(AccountDeletionFailureCode::unknown, QString("failed-precondition"))},
      {callableError(504, "DEADLINE_EXCEEDED", std::nullopt),
       AccountDeletionFailure(AccountDeletionFailureCode::network, QString("deadline-exceeded"))},
      {callableError(503, "UNAVAILABLE", QString("recent-login-required")),
       AccountDeletionFailure(AccountDeletionFailureCode::network, QString("unavailable"))},
      {callableError(403, "PERMISSION_DENIED", std::nullopt),
       AccountDeletionFailure(AccountDeletionFailureCode::unknown, QString("permission-denied"))},
  };
  for (const Case& c : cases) {
    functionsServer.enqueue(c.reply);
    const auto failure = failureOf<AccountDeletionFailure>(repository.deleteAccount());
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, c.expected) << c.expected.toString().toStdString();
  }
  // A refused deletion leaves the account in place, so none of the five failures may sign the user
  // out.
  EXPECT_EQ(signOuts, 0);
  EXPECT_EQ(AccountDeletionFailure(AccountDeletionFailureCode::requiresRecentLogin).message(),
            "For your security, confirm it's you first.");
  EXPECT_EQ(AccountDeletionFailure(AccountDeletionFailureCode::unknown).message(),
            "Your account wasn't deleted. Try again.");
}

TEST_F(AccountRepositoryTest, ADeletionSignsOutAndCountsAsDoneWhenTheSignOutFails) {
  // The content of a successful answer doesn't matter: null here and an object below both count as
  // deleted.
  functionsServer.enqueue(ScriptedReply::json(200, R"({"result":null})"));
  run(repository.deleteAccount());
  EXPECT_EQ(signOuts, 1);
  // From here the callback throws. The account is already deleted at that point, so deleteAccount
  // must complete normally instead of reporting a failure the user would try to repeat.
  failSignOut = true;
  functionsServer.enqueue(ScriptedReply::json(200, R"({"result":{"deleted":true}})"));
  run(repository.deleteAccount());
  EXPECT_EQ(signOuts, 2);
  // The path is built from the project, the region and the function name. A call without arguments
  // still sends an empty data object.
  EXPECT_EQ(functionsServer.requests().back().path(), "/demo-test/australia-southeast1/deleteAccount");
  EXPECT_EQ(QJsonDocument::fromJson(functionsServer.requests().back().body).object(),
            QJsonObject({{"data", QJsonObject()}}));
}

TEST_F(AccountRepositoryTest, TheSyncAnswerIsReadStrictly) {
  const AccountSyncResult full{true, false, true, {IdentityKind::email, IdentityKind::phone}};
  struct Case {
    const char* result;
    std::optional<AccountSyncResult> expected;  // none: the read fails
  };
  // The three flags are required and must be real booleans, so a missing phoneVerified or the
  // string "true" fails the read. Only indexedKinds may be left out, which reads as an empty list.
  // If present it must be an array of known kinds: one "fax" rejects the whole answer rather than
  // being skipped.
  const Case cases[] = {
      {R"({"emailVerified":true,"phoneVerified":false,"discoverable":true,"indexedKinds":["email","phone"]})",
       full},
      {R"({"emailVerified":true,"phoneVerified":false,"discoverable":false})",
       AccountSyncResult{true, false, false, {}}},
      {R"({"emailVerified":true,"phoneVerified":false,"discoverable":true,"indexedKinds":["fax"]})",
       std::nullopt},
      {R"({"emailVerified":true,"phoneVerified":false,"discoverable":true,"indexedKinds":"email"})",
       std::nullopt},
      {R"({"emailVerified":true,"discoverable":true})", std::nullopt},
      {R"({"emailVerified":"true","phoneVerified":false,"discoverable":true})", std::nullopt},
      {R"([true])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the raw JSON text in as the result, so a row can also hold an array or null in place of
    // an object.
    functionsServer.enqueue(ScriptedReply::json(200, QByteArray(R"({"result":)") + c.result + "}"));
    if (c.expected) {
      EXPECT_EQ(run(repository.syncAccount()), *c.expected) << c.result;
    } else {
      EXPECT_TRUE(failureOf<AccountSyncFormatException>(repository.syncAccount())) << c.result;
    }
  }
  // Writing and reading must agree: what toJson produces has to pass the strict reader and give
  // back an equal value.
  EXPECT_EQ(AccountSyncResult::fromJson(full.toJson()), full);
  // A call that fails keeps its own exception type; the format exception is reserved for answers
  // that arrive but can't be read.
  functionsServer.enqueue(callableError(503, "UNAVAILABLE", std::nullopt));
  EXPECT_TRUE(failureOf<WindowsFunctionsException>(repository.syncAccount()));
}

// Counts syncs; each one fails or succeeds as told.
class CountingAccounts final : public AccountRepository {
 public:
  QCoro::Task<void> deleteAccount() override { co_return; }
  QCoro::Task<AccountSyncResult> syncAccount() override {
    // Counted before the throw, so a failed attempt is seen as well and a retry would raise the
    // number.
    ++syncs;
    if (fail)
      throw WindowsFunctionsException("internal", "down");
    co_return AccountSyncResult{};
  }
  int syncs = 0;
  bool fail = false;
};

AuthUser account(const char* uid, bool emailVerified, std::vector<AuthProviderKind> providers) {
  return AuthUser{
      .uid = uid, .email = QString("a@x.test"), .emailVerified = emailVerified, .providers = providers};
}

TEST(AccountSync, OneSyncPerVerifiedSignInAndOneWhenTheEmailTurnsVerified) {
  using K = AuthProviderKind;
  using Step = std::optional<AuthUser>;
  const AuthUser verified = account("a", true, {K::password});
  const AuthUser unverified = account("a", false, {K::password});
  // The e-mail is unverified, yet the Google provider alone is enough for a sync at sign-in. An
  // unverified password account has to wait.
  const AuthUser google = account("g", false, {K::google});
  struct Case {
    const char* name;
    std::vector<Step> values;
    int syncs;
  };
  // A sync starts when a verified sign-in appears and again if its e-mail turns verified later.
  // The Google row therefore gives 2: one at sign-in, one when the flag changes. The sign-up row
  // gives 1, because its first two values don't qualify and the last repeats the third. A null
  // value forgets the account, so signing in again counts anew. The placeholder has no providers
  // and gives 0.
  const Case cases[] = {
      {"start signed in, then refreshes and a linked method",
       {verified, verified, verified.withProviders({K::password, K::google})},
       1},
      {"signs up unverified, then verifies", {unverified, unverified, verified, verified}, 1},
      {"a Google account, then its e-mail turns verified", {google, google.withEmailVerified(true)}, 2},
      {"sign-out and the same account again", {verified, std::nullopt, verified}, 2},
      {"another account without a sign-out", {verified, account("b", true, {K::password})}, 2},
      {"signed out only", {std::nullopt}, 0},
      {"an invite placeholder", {account("p", false, {})}, 0},
  };
  // Each case gets its own container and counter, so no synced account carries over from the row
  // before.
  for (const Case& c : cases) {
    state::StreamController<std::optional<AuthUser>> auth;
    auto accounts = std::make_shared<CountingAccounts>();
    auto telemetry = std::make_shared<RecordingTelemetry>();
    state::ProviderContainer container(
        nullptr, {authStateProvider.overrideWith([&](state::Ref) { return auth.stream(); }),
                  accountRepositoryProvider.overrideWithValue(accounts),
                  telemetryProvider.overrideWithValue(telemetry)});
    // Listening is what starts the sync provider, and the subscription has to be held for as long
    // as values are added.
    auto keep = container.listen(accountSyncProvider, [](const auto*, const auto&) {});
    for (const Step& value : c.values) {
      auth.add(value);
      // Flushed after each value, so that the provider handles the run step by step.
      container.flush();
    }
    spinEventLoop();
    EXPECT_EQ(accounts->syncs, c.syncs) << c.name;
    // Lets the last sync finish before the container and the stream controller leave scope.
    run(container.notifier(accountSyncProvider)->latestSync());
  }
}

TEST(AccountSync, AFailedSyncIsRecordedOnceNotRetriedAndLatestSyncStillCompletes) {
  state::StreamController<std::optional<AuthUser>> auth;
  auto accounts = std::make_shared<CountingAccounts>();
  accounts->fail = true;
  auto telemetry = std::make_shared<RecordingTelemetry>();
  state::ProviderContainer container(
      nullptr, {authStateProvider.overrideWith([&](state::Ref) { return auth.stream(); }),
                accountRepositoryProvider.overrideWithValue(accounts),
                telemetryProvider.overrideWithValue(telemetry)});
  auto keep = container.listen(accountSyncProvider, [](const auto*, const auto&) {});
  auto sync = container.notifier(accountSyncProvider);
  run(sync->latestSync());  // nothing yet: complete at once

  const AuthUser verified = account("a", true, {AuthProviderKind::password});
  auth.add(verified);
  container.flush();
  // Completes without throwing although the sync failed: the error goes to telemetry, and waiting
  // callers are not held up by it.
  run(sync->latestSync());
  // The same account once more, which would start a second sync if failures were retried on the
  // next auth value.
  auth.add(verified);
  container.flush();
  spinEventLoop();
  EXPECT_EQ(accounts->syncs, 1);
  EXPECT_EQ(telemetry->reasons, QStringList{"syncAccount failed"});
  // The uid is set even though the sync failed, which agrees with the repeated value above
  // starting no second one.
  EXPECT_EQ(sync->syncedUid(), "a");
}

}  // namespace
}  // namespace larkspan::testing
