// The REST exchanges of authentication against a loopback server: what is sent, how every kind of refusal and
// malformed reply becomes a client error code, and that nothing secret reaches the log.

#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/id_token.h"
#include "platform/firebase/auth/rest_auth_backend.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QUrlQuery>

namespace larkspan::testing {
namespace {

using fb::auth::AuthException;

// Wraps a message the way the service reports a refusal: nested under "error", beside a code fixed
// at 400. Two bodies built here differ only in their message.
QByteArray errorBody(const QString& message) {
  return QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 400}, {"message", message}}}}).toJson();
}

// Both sub and user_id carry the uid. The times are fixed and agree with each other: exp is iat
// plus 3600 seconds, 1750000000 + 3600 = 1750003600, the same lifetime that signInBody announces
// in expiresIn.
QJsonObject idTokenPayload(const QString& uid) {
  return {
      {"sub", uid}, {"user_id", uid}, {"iat", 1750000000}, {"exp", 1750003600}, {"auth_time", 1750000000}};
}

// The reply names the account twice, as localId and inside the ID token. The refresh token starts
// with "refresh-secret", the text NothingSecretReachesTheLog searches for; if the prefix changes
// here and not there, that check no longer looks for anything that was sent.
QByteArray signInBody(const QString& uid) {
  return QJsonDocument(QJsonObject{{"localId", uid},
                                   {"idToken", fb::auth::unsignedJwt(idTokenPayload(uid))},
                                   {"refreshToken", "refresh-secret-" + uid},
                                   {"expiresIn", "3600"}})
      .toJson();
}

// Google stands before the password provider, and LookupKeepsTheProvidersInTheServicesOrder relies
// on that order.
QByteArray lookupBody(const QString& uid) {
  QJsonArray providers{QJsonObject{{"providerId", "google.com"}, {"rawId", "g-1"}, {"email", "a@x.test"}},
                       QJsonObject{{"providerId", "password"}, {"rawId", "a@x.test"}, {"email", "a@x.test"}}};
  // createdAt is a string of milliseconds, not a JSON number, and the lookup test expects it back
  // as the same count of milliseconds.
  return QJsonDocument(QJsonObject{{"users", QJsonArray{QJsonObject{{"localId", uid},
                                                                    {"email", "a@x.test"},
                                                                    {"emailVerified", true},
                                                                    {"displayName", "Ada"},
                                                                    {"createdAt", "1700000000000"},
                                                                    {"providerUserInfo", providers}}}}})
      .toJson();
}

class FbAuthRest : public ::testing::Test {
 protected:
  // The app's endpoints point at the loopback server, so no request leaves the machine. The short
  // limit of 500 ms keeps the case that gets no answer from holding up the run.
  FbAuthRest()
      : app(testApp(fb::ServiceEndpoints{.authEmulatorHost = server.hostAndPort()})),
        backend(std::make_shared<fb::auth::RestAuthBackend>(network, app, std::chrono::milliseconds(500))) {}

  // Runs the task and gives the code it failed with, or nullopt when there was no AuthException. A
  // call that succeeds by mistake therefore fails the comparison with an expected code instead of
  // going unnoticed.
  template <typename T>
  std::optional<QString> codeOf(QCoro::Task<T>&& task) {
    const auto error = failureOf<AuthException>(std::move(task));
    return error ? std::optional(error->code()) : std::nullopt;
  }

  // Members are initialised in the order declared here: app needs the running server's address,
  // and backend needs both network and app. Moving server or network further down would hand out
  // members not yet constructed.
  LoopbackHttpServer server;
  QNetworkAccessManager network;
  std::shared_ptr<fb::App> app;
  std::shared_ptr<fb::auth::RestAuthBackend> backend;
};

TEST_F(FbAuthRest, ServerMessagesBecomeClientCodesAndKeepTheMessage) {
  struct Case {
    const char* message;
    const char* code;
  };
  // Some messages are a bare code, others a code, " : " and an explanation, so the mapping cannot
  // compare the whole text: "WEAK_PASSWORD : Password should be..." must still give weak-password.
  // Two messages may share one client code, as EMAIL_NOT_FOUND and USER_NOT_FOUND do, and an
  // unknown message falls back to internal-error.
  const Case cases[] = {
      {"EMAIL_EXISTS", "email-already-in-use"},
      {"INVALID_PASSWORD", "wrong-password"},
      {"EMAIL_NOT_FOUND", "user-not-found"},
      {"INVALID_LOGIN_CREDENTIALS", "invalid-credential"},
      {"WEAK_PASSWORD : Password should be at least 6 characters", "weak-password"},
      {"USER_DISABLED", "user-disabled"},
      {"TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled",
       "too-many-requests"},
      {"EXPIRED_OOB_CODE", "expired-action-code"},
      {"INVALID_OOB_CODE", "invalid-action-code"},
      {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login"},
      {"TOKEN_EXPIRED", "user-token-expired"},
      {"USER_NOT_FOUND", "user-not-found"},
      {"FEDERATED_USER_ID_ALREADY_LINKED", "credential-already-in-use"},
      {"ADMIN_ONLY_OPERATION", "admin-restricted-operation"},
      {"INVALID_EMAIL", "invalid-email"},
      {"INVALID_CUSTOM_TOKEN : Custom token corrupted", "invalid-custom-token"},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE : ((HTTP request to http://127.0.0.1:1/before returned HTTP error "
       "403: "
       "{\"error\":{\"message\":\"larkspan/invite-only\",\"status\":\"PERMISSION_DENIED\"}}))",
       "internal-error"},
      {"SOMETHING_THE_CLIENT_NEVER_HEARD_OF", "internal-error"},
  };
  // Every message goes through the password sign-in, even those about action codes or custom
  // tokens, because only the translation of the message is tested, not which exchange would
  // produce it.
  for (const Case& c : cases) {
    server.enqueue(ScriptedReply::json(400, errorBody(QString::fromLatin1(c.message))));
    const auto error = failureOf<AuthException>(backend->signInWithPassword("a@x.test", "pw"));
    // The lines below dereference error, so the test has to stop here when the call did not fail.
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(error->code(), c.code) << c.message;
    // The message is kept whole, with the explanation after the colon, although only its first
    // part chose the code.
    EXPECT_EQ(error->message(), QString::fromLatin1(c.message));
    EXPECT_EQ(error->plugin(), "auth");
  }
}

TEST_F(FbAuthRest, UnreachableOrMalformedRepliesHaveClearCodes) {
  struct Case {
    // Only printed when a row fails; it is never sent.
    const char* what;
    ScriptedReply reply;
    const char* code;
  };
  // The first rows answer with status 200, so success has to be judged from the body as well.
  // Further down the status decides: 500 gives internal-error while 503 counts as a network
  // failure, and 429 gives too-many-requests even with an empty body.
  const Case cases[] = {
      {"not JSON", ScriptedReply::json(200, "<html>hello</html>"), "internal-error"},
      {"a JSON array", ScriptedReply::json(200, "[1,2]"), "internal-error"},
      {"no ID token", ScriptedReply::json(200, R"({"localId":"u1","refreshToken":"r","expiresIn":"3600"})"),
       "internal-error"},
      {"no account: no localId and an ID token without a subject",
       ScriptedReply::json(200, R"({"idToken":"a.e30.c","refreshToken":"r","expiresIn":"3600"})"),
       "internal-error"},
      {"expiry not a number",
       ScriptedReply::json(200,
                           R"({"localId":"u1","idToken":"a.b.c","refreshToken":"r","expiresIn":"soon"})"),
       "internal-error"},
      {"bytes invalid in UTF-8", ScriptedReply::json(200, "{\"localId\":\"\xFF\"}"), "internal-error"},
      {"error without a message", ScriptedReply::json(400, R"({"error":{"code":400}})"), "internal-error"},
      {"HTML 500", ScriptedReply{500, "text/html", "<h1>oops</h1>"}, "internal-error"},
      {"503", ScriptedReply{503, "text/plain", "busy"}, "network-request-failed"},
      {"429 without a body", ScriptedReply{429, "text/plain", ""}, "too-many-requests"},
      {"connection dropped", ScriptedReply::hangUpReply(), "network-request-failed"},
      {"no answer in time", ScriptedReply::stallReply(), "network-request-failed"},
  };
  for (const Case& c : cases) {
    // Drops whatever an earlier row left unserved; otherwise this row could be answered with the
    // previous row's reply.
    server.clearQueue();
    // For a hang-up the row's reply is only a marker: it is not passed on, and enqueueDropped is
    // called in its place. The stalled reply goes through enqueue like the ordinary ones.
    if (c.reply.action == ScriptedReply::Action::hangUp) {
      server.enqueueDropped();
    } else {
      server.enqueue(c.reply);
    }
    EXPECT_EQ(codeOf(backend->signInWithPassword("a@x.test", "pw")), c.code) << c.what;
  }
}

TEST_F(FbAuthRest, SignInWithIdpRefusalsInsideASuccessfulReplyAreErrors) {
  // The status is 200 and the refusal sits in errorMessage, so a client that looked only at the
  // status would take this for a sign-in.
  server.enqueue(ScriptedReply::json(200, R"({"errorMessage":"FEDERATED_USER_ID_ALREADY_LINKED"})"));
  EXPECT_EQ(codeOf(backend->signInWithIdp(fb::auth::GoogleAuthProvider::credential("g"), "id-token", true)),
            "credential-already-in-use");

  // This body has all that a sign-in needs, an account, both tokens and an expiry;
  // needConfirmation alone turns it into an error.
  server.enqueue(ScriptedReply::json(
      200,
      R"({"localId":"u1","idToken":"a.b.c","refreshToken":"r","expiresIn":"3600","needConfirmation":true})"));
  EXPECT_EQ(codeOf(backend->signInWithIdp(fb::auth::GoogleAuthProvider::credential("g"), QString(), true)),
            "account-exists-with-different-credential");
}

// Each reply is queued just before the call it answers, and the server records requests in order:
// index 0 is the sign-in, 1 the refresh, 2 the provider sign-in.
TEST_F(FbAuthRest, RequestsCarryTheKeyAndTheFieldsOfEachExchange) {
  server.enqueue(ScriptedReply::json(200, signInBody("u1")));
  run(backend->signInWithPassword("a@x.test", "p&ss word"));
  // The token endpoint names its fields with underscores, such as id_token and expires_in, where
  // the sign-in replies use idToken and expiresIn, so the two need separate parsing.
  server.enqueue(ScriptedReply::json(
      200, R"({"user_id":"u1","id_token":"a.b.c","refresh_token":"r2","expires_in":"3600"})"));
  const fb::auth::TokenGrant grant = run(backend->refresh("refresh+secret/1"));
  server.enqueue(ScriptedReply::json(200, signInBody("u1")));
  run(backend->signInWithIdp(fb::auth::GoogleAuthProvider::credential("google.id+token"), "current-id",
                             false));

  // The indexing below needs all three requests to be there.
  ASSERT_EQ(server.requests().size(), 3u);
  const RecordedRequest& signIn = server.requests()[0];
  EXPECT_EQ(signIn.method, "POST");
  // With an emulator host set, the host name of the real service becomes the first segment of the
  // path.
  EXPECT_EQ(signIn.path(), "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
  EXPECT_EQ(signIn.query(), "key=test-api-key");
  EXPECT_TRUE(signIn.header("Content-Type").startsWith("application/json"));
  const QJsonObject signInJson = QJsonDocument::fromJson(signIn.body).object();
  EXPECT_EQ(signInJson.value("email").toString(), "a@x.test");
  EXPECT_EQ(signInJson.value("password").toString(), "p&ss word");
  EXPECT_TRUE(signInJson.value("returnSecureToken").toBool());

  const RecordedRequest& refresh = server.requests()[1];
  EXPECT_EQ(refresh.path(), "/securetoken.googleapis.com/v1/token");
  // Unlike the two sign-ins, the refresh sends a form, not JSON.
  EXPECT_EQ(refresh.header("Content-Type"), "application/x-www-form-urlencoded");
  const QUrlQuery form(QString::fromLatin1(refresh.body));
  EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
  // FullyDecoded turns the percent sequences back into characters; the default decoding may leave
  // some of them as they were sent, and the comparison is with the raw token.
  EXPECT_EQ(form.queryItemValue("refresh_token", QUrl::FullyDecoded), "refresh+secret/1");
  // The grant carries the token from the reply, "r2", not the one that was sent, and the string
  // "3600" has become a number.
  EXPECT_EQ(grant.refreshToken, "r2");
  EXPECT_EQ(grant.expiresInSeconds, 3600);

  // postBody is a form packed into a JSON string, so it is unpacked in two steps: first the JSON,
  // then the query.
  const QJsonObject idp = QJsonDocument::fromJson(server.requests()[2].body).object();
  const QUrlQuery postBody(idp.value("postBody").toString());
  EXPECT_EQ(postBody.queryItemValue("id_token", QUrl::FullyDecoded), "google.id+token");
  EXPECT_EQ(postBody.queryItemValue("providerId"), "google.com");
  EXPECT_EQ(idp.value("requestUri").toString(), "http://localhost");
  EXPECT_EQ(idp.value("idToken").toString(), "current-id");
  // The default of true makes a missing autoCreate fail the check. A plain toBool() would read a
  // missing field as false and pass.
  EXPECT_FALSE(idp.value("autoCreate").toBool(true));
}

TEST_F(FbAuthRest, CustomTokenSignInTakesTheAccountFromTheIdToken) {
  // The service's reply to signInWithCustomToken names no localId.
  server.enqueue(ScriptedReply::json(
      200, QJsonDocument(QJsonObject{{"idToken", fb::auth::unsignedJwt(idTokenPayload("invitee-1"))},
                                     {"refreshToken", "r"},
                                     {"expiresIn", "3600"},
                                     {"isNewUser", true}})
               .toJson()));
  const fb::auth::SignInResponse response = run(backend->signInWithCustomToken("custom"));
  // The uid appears in the reply only inside the ID token's payload, so it can have come from
  // nowhere else.
  EXPECT_EQ(response.tokens.uid, "invitee-1");
  EXPECT_TRUE(response.isNewUser);
}

TEST_F(FbAuthRest, LookupKeepsTheProvidersInTheServicesOrder) {
  server.enqueue(ScriptedReply::json(200, lookupBody("u1")));
  const fb::auth::User user = run(backend->lookup("id"));
  EXPECT_EQ(user.uid, "u1");
  EXPECT_EQ(user.email, "a@x.test");
  EXPECT_TRUE(user.emailVerified);
  EXPECT_EQ(user.displayName, "Ada");
  ASSERT_EQ(user.providerData.size(), 2u);
  EXPECT_EQ(user.providerData[0].providerId, "google.com");
  EXPECT_EQ(user.providerData[1].providerId, "password");
  EXPECT_EQ(user.metadata.creationTime.toMSecsSinceEpoch(), 1700000000000);

  // An empty list of users is a well-formed answer saying that the account does not exist, so it
  // gets its own code. The malformed provider list below fails the whole lookup instead of giving
  // a user without providers.
  server.enqueue(ScriptedReply::json(200, R"({"users":[]})"));
  EXPECT_EQ(codeOf(backend->lookup("id")), "user-not-found");
  server.enqueue(ScriptedReply::json(200, R"({"users":[{"localId":"u1","providerUserInfo":"nope"}]})"));
  EXPECT_EQ(codeOf(backend->lookup("id")), "internal-error");
}

TEST(FbAuthIdToken, ClaimsAreReadAndBrokenTokensAreErrors) {
  // The three times all differ, so a mix-up shows: 90 for the sign-in, 100 for the issue, and 3700
  // for the expiry, which is 100 + 3600.
  const QString token = fb::auth::unsignedJwt({{"sub", "u1"},
                                               {"iat", 100},
                                               {"exp", 3700},
                                               {"auth_time", 90},
                                               {"email_verified", false},
                                               {"firebase", QJsonObject{{"sign_in_provider", "password"}}}});
  const fb::auth::IdTokenResult result = fb::auth::decodeIdToken(token);
  // Comparing with a QJsonValue also tells false from absent, since a missing claim yields an
  // undefined value that does not equal false.
  EXPECT_EQ(result.claims.value("email_verified"), QJsonValue(false));
  EXPECT_EQ(result.expirationTime.toSecsSinceEpoch(), 3700);
  EXPECT_EQ(result.authTime.toSecsSinceEpoch(), 90);
  EXPECT_EQ(result.signInProvider, "password");

  // In order: no dots at all, two parts instead of three, a payload that is not base64, an empty
  // payload, and a payload that decodes to a JSON array where an object is needed.
  for (const QString& broken : {QString("opaque"), QString("a.b"), QString("a.!!!.c"), QString("a..c"),
                                QString("a.") + QString::fromLatin1(QByteArray("[1]").toBase64()) + ".c"}) {
    // decodeIdToken is a plain call and not a task, so failureOf does not fit here. ADD_FAILURE
    // records the miss and lets the remaining tokens run.
    try {
      fb::auth::decodeIdToken(broken);
      ADD_FAILURE() << "decoded " << broken.toStdString();
    } catch (const AuthException& error) {
      EXPECT_EQ(error.code(), "internal-error");
    }
  }
}

// Every message of every category, while a sign-in, a refresh and failures run with real secrets.
TEST_F(FbAuthRest, NothingSecretReachesTheLog) {
  // Qt takes the message handler as a plain function pointer, so the lambda cannot capture
  // anything and reaches the list through static storage. The list outlives the test body, hence
  // the clear before use.
  static QStringList messages;
  messages.clear();
  // Without this rule, debug messages of categories that are off would be dropped before they
  // reach the handler, and the test would not see them.
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { messages.append(message); });

  // Declared before auth, which holds a pointer to it and so has to be destroyed first.
  plugins::MemorySecureKeyStorage storage;
  fb::auth::Auth auth(app, backend, &storage);
  // One sign-in uses two replies in this order: the password exchange, then the lookup of the
  // account.
  server.enqueue(ScriptedReply::json(200, signInBody("u1")));
  server.enqueue(ScriptedReply::json(200, lookupBody("u1")));
  run(auth.signInWithEmailAndPassword("a@x.test", "hunter2-password"));
  const QString idToken = run(auth.getIdToken());
  // Passing true asks for a new token even though the present one was just issued, so the refresh
  // goes out and is refused.
  server.enqueue(ScriptedReply::json(400, errorBody("TOKEN_EXPIRED")));
  EXPECT_TRUE(failureOf<AuthException>(auth.getIdToken(true)));
  storage.setFailure(plugins::SecureKeyStorageError::Kind::unavailable);
  server.enqueue(ScriptedReply::json(400, errorBody("INVALID_LOGIN_CREDENTIALS")));
  EXPECT_TRUE(failureOf<AuthException>(auth.signInWithEmailAndPassword("a@x.test", "hunter2-password")));

  // The handler and the filter rules belong to the whole process, so both are put back before the
  // checks and before any later test.
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  const QString all = messages.join('\n');
  // Only the start of the password and of the refresh token is searched for, so a message that
  // shows part of either is caught too.
  EXPECT_FALSE(all.contains("hunter2")) << all.toStdString();
  EXPECT_FALSE(all.contains("refresh-secret")) << all.toStdString();
  EXPECT_FALSE(all.contains(idToken)) << all.toStdString();
}

}  // namespace
}  // namespace larkspan::testing
