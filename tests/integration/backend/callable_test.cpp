// Callable functions over HTTPS as the client sends them: {"data": ...} in, {"result": ...} or
// {"error": {"status", "message", "details": {"reason"}}} out.

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include "tests/integration/backend/backend_test_support.h"

namespace larkspan::testing {
namespace {

using CallableTest = BackendTest;

TEST_F(CallableTest, RoundTripReturnsResultWithTheCallersUid) {
  const Account account = run(backend.signUp("caller@larkspan.test", "correct-horse-7"));
  ASSERT_FALSE(account.idToken.isEmpty());

  const HttpReply reply = run(backend.call("ping", QJsonObject{{"echo", "hello"}}, account.idToken));

  ASSERT_EQ(reply.status, 200) << reply.body.toStdString() << reply.error.toStdString();
  const QJsonObject body = reply.json();
  EXPECT_EQ(body.keys(), QStringList{"result"});
  const QJsonObject result = body.value("result").toObject();
  EXPECT_EQ(result.value("echo").toString(), "hello");
  EXPECT_EQ(result.value("uid").toString(), account.uid);
  EXPECT_EQ(result.value("region").toString(), "australia-southeast1");
}

TEST_F(CallableTest, SignedOutCallReachesTheFunctionWithoutAUid) {
  const HttpReply reply = run(backend.call("ping", QJsonObject{}));

  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  const QJsonObject result = reply.json().value("result").toObject();
  EXPECT_TRUE(result.value("uid").isNull());
  EXPECT_EQ(result.value("echo").toString(), "");
}

TEST_F(CallableTest, ThrownFailuresArriveAsErrorWithStatusMessageAndReason) {
  struct Case {
    const char* what;
    QJsonValue data;
    const char* reason;
  };
  const Case cases[] = {
      {"echo that is not text", QJsonObject{{"echo", 42}}, "invalid-echo"},
      {"echo past its limit", QJsonObject{{"echo", QString(1001, 'x')}}, "echo-too-long"},
      {"payload that is not an object", QJsonArray{1, 2}, "invalid-payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpReply reply = run(backend.call("ping", c.data));

    EXPECT_EQ(reply.status, 400) << reply.body.toStdString();
    const QJsonObject body = reply.json();
    EXPECT_EQ(body.keys(), QStringList{"error"});
    const QJsonObject error = body.value("error").toObject();
    EXPECT_EQ(error.value("status").toString(), "INVALID_ARGUMENT");
    EXPECT_FALSE(error.value("message").toString().isEmpty());
    EXPECT_EQ(error.value("details").toObject().value("reason").toString(), c.reason);
  }
}

TEST_F(CallableTest, TokensThatDoNotCheckOutAreRefusedAsUnauthenticated) {
  const Account gone = run(backend.signUp("gone@larkspan.test", "correct-horse-7"));
  ASSERT_FALSE(gone.idToken.isEmpty());
  ASSERT_TRUE(run(backend.wipe()));  // the account behind the token no longer exists

  struct Case {
    const char* what;
    QString token;
  };
  const Case cases[] = {
      {"not a token at all", "not-a-token"},
      {"the token of a removed account", gone.idToken},
      {"a token for another project", "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1MSIsImF1ZCI6Im90aGVyIn0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpReply reply = run(backend.call("ping", QJsonObject{}, c.token));

    EXPECT_EQ(reply.status, 401) << reply.body.toStdString();
    const QJsonObject error = reply.json().value("error").toObject();
    EXPECT_EQ(error.value("status").toString(), "UNAUTHENTICATED");
    EXPECT_EQ(error.value("details").toObject().value("reason").toString(), "invalid-token");
  }
}

// The emulator counts a linked or changed password as revoking earlier sign-ins, and the token the change
// answers with keeps the time of the first sign-in; production's callable layer does not check revocation,
// so neither does the local backend: the newcomer who sets a password a while after signing in is let in.
TEST_F(CallableTest, ATokenFromAPasswordChangeMadeAfterTheSignInIsAccepted) {
  const Account account = run(backend.signUp("later@larkspan.test", "correct-horse-7"));
  ASSERT_FALSE(account.idToken.isEmpty());
  QEventLoop later;  // the sign-in and the change fall in different seconds
  QTimer::singleShot(1500, &later, &QEventLoop::quit);
  later.exec();
  QUrl update = backend.authUrl("/identitytoolkit.googleapis.com/v1/accounts:update");
  update.setQuery("key=local");
  const QJsonObject change{
      {"idToken", account.idToken}, {"password", "correct-horse-8"}, {"returnSecureToken", true}};
  const HttpReply changed = run(backend.postJson(update, change));
  ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
  const HttpReply reply =
      run(backend.call("ping", QJsonObject{}, changed.json().value("idToken").toString()));
  EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
}

}  // namespace
}  // namespace larkspan::testing
