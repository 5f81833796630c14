// Google sign-in in the browser: the challenge, the consent address, the wait on the loopback listener (the
// test plays the browser, fetching the redirect as a browser would) and the token exchange against a
// scripted token endpoint.

#include "features/auth/data/desktop_google_sign_in_client.h"
#include "features/auth/data/loopback_http_listener.h"
#include "platform/base/fake_scheduler.h"
#include "platform/firebase/app/http.h"
#include "platform/firebase/auth/auth_exception.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrlQuery>

#include <vector>

namespace larkspan::testing {
namespace {

using namespace std::chrono_literals;

// A recognisable value, so that the tests can look for it: it has to be in the body of the token
// request and must not turn up in the consent address or in the text of a failure.
const QString kSecret = QStringLiteral("GOCSPX-unit-test-secret-00000000000");
// The tests compare page bodies byte for byte, so this opening must match the client's markup
// exactly. It has to stand above the two pages built from it, since constants in a file are
// initialised from top to bottom.
const QByteArray kPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Larkspan</title>"
    "<body style=\"font-family:sans-serif;padding:48px\">";
const QByteArray kSignedInPage = kPage + "<p>You are signed in. Return to Larkspan.</p>";
const QByteArray kNotFinishedPage =
    kPage + "<p>Sign-in did not finish. Return to Larkspan and try again.</p>";

// Full decoding matters for redirect_uri, which is then used as an address again. A parameter that
// is absent gives an empty string.
QString queryValue(const QUrl& url, const QString& name) {
  return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

// Form fields as sent, names and decoded values in order.
QList<QPair<QString, QString>> formFields(const QByteArray& body) {
  QList<QPair<QString, QString>> fields;
  for (const QByteArray& part : body.split('&')) {
    const qsizetype eq = part.indexOf('=');
    // Only percent escapes are undone: 4%2Fcode-1 becomes 4/code-1, while a plus sign stays a plus
    // sign.
    fields.append({QUrl::fromPercentEncoding(part.left(eq)), QUrl::fromPercentEncoding(part.mid(eq + 1))});
  }
  return fields;
}

class DesktopGoogleSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler reads tokenReply when a request arrives, so a test can change the reply after
    // SetUp and between two sign-ins.
    tokenEndpoint.setHandler([this](const RecordedRequest&) { return tokenReply; });
    client = std::make_shared<DesktopGoogleSignInClient>(
        DesktopGoogleSignInClient::Config{QStringLiteral("desk-1.apps.googleusercontent.com"), kSecret,
                                          QUrl(QStringLiteral("https://accounts.example.test")),
                                          tokenEndpoint.url()},
        [this](QUrl url) -> QCoro::Task<bool> {
          launched.push_back(url);
          // The browser's visit is started but not awaited, so the launcher can return to the
          // client while the requests are still on their way. Keeping the task in browsing lets
          // signIn() wait for its end.
          if (launcherOpens && answers)
            browsing = start(browse(url, *answers));
          co_return launcherOpens;
        },
        std::make_shared<QNetworkAccessManager>(), scheduler);
  }

  // The browser coming back: each query in turn on the redirect address ("{state}" is the state sent).
  QCoro::Task<void> browse(QUrl consent, QStringList queries) {
    // Address and state are taken from the consent address itself, as a real browser would learn
    // them, so the test needs no access to the client's internals.
    const QString redirect = queryValue(consent, QStringLiteral("redirect_uri"));
    const QString state = queryValue(consent, QStringLiteral("state"));
    // The next query is sent only after the page for the previous one has arrived, so pages has
    // the same order as queries.
    for (QString query : queries) {
      // A query without the placeholder goes out unchanged, which is how the tests send a missing
      // or altered state.
      query.replace(QStringLiteral("{state}"), state);
      // The redirect address ends with the port, so each query must bring its own leading slash.
      QNetworkRequest request(QUrl(redirect + query));
      const fb::http::Response page = co_await fb::http::send(browser, request, "GET", QByteArray(), 5s);
      pages.push_back(page);
    }
  }

  // Runs an operation to its end with the answers the browser gives (none: it never comes back). The
  // operation is made here, after the answers are set: a task starts running when it is made.
  template <class Operation>
  auto signIn(std::optional<QStringList> browserAnswers, Operation operation) {
    answers = std::move(browserAnswers);
    // Drops the visit of an earlier sign-in, so that the wait below can't take its end for the end
    // of this one.
    browsing = nullptr;
    auto pending = start(operation());
    // Without answers the operation can't finish by itself, so the wait stops as soon as the
    // browser was launched and the caller gets a task that is still pending.
    EXPECT_TRUE(spinUntil([&] { return pending->done || (!launched.empty() && !answers); }));
    if (answers) {
      // The operation may be done before the browser has read its last page, so both are awaited
      // before a test looks at pages. browsing stays null when the launcher refused to open.
      EXPECT_TRUE(spinUntil([&] { return pending->done && (!browsing || browsing->done); }));
    }
    return pending;
  }

  // Whether anything still listens on the redirect address of the last launch.
  bool stillListening() {
    // Any HTTP answer, even a 404, means that something still listens; only a failed transport
    // counts as closed. At least one launch must have been recorded, because the address comes
    // from the last one.
    QNetworkRequest request(QUrl(queryValue(launched.back(), QStringLiteral("redirect_uri")) + "/?code=x"));
    return !run(fb::http::send(browser, request, "GET", QByteArray(), 5s)).transportFailed();
  }

  template <class T>
  static std::optional<GoogleSignInFailure> googleFailure(const Pending<T>& pending) {
    // Rethrowing is the way to get the type back out of the stored exception. The result is empty
    // both for success and for an exception of another type, so tests that must tell these apart
    // also look at pending.error or errorCode().
    try {
      if (pending.error)
        std::rethrow_exception(pending.error);
    } catch (const GoogleSignInFailure& failure) {
      return failure;
    } catch (...) {
    }
    return std::nullopt;
  }

  // Declared before client, so the fixture lets go of the client first when its members are
  // destroyed in reverse order.
  base::FakeScheduler scheduler;
  LoopbackHttpServer tokenEndpoint;
  // The default is a successful exchange with both tokens; tests about a bad reply replace it.
  ScriptedReply tokenReply = ScriptedReply::json(
      200, R"({"id_token":"eyJ.id.token","access_token":"ya29.access","token_type":"Bearer"})");
  QNetworkAccessManager browser;
  std::shared_ptr<DesktopGoogleSignInClient> client;
  std::vector<QUrl> launched;
  bool launcherOpens = true;
  // nullopt means that the browser never comes back, or that the test calls browse() itself.
  std::optional<QStringList> answers;
  std::shared_ptr<Pending<void>> browsing;
  std::vector<fb::http::Response> pages;
};

TEST(GoogleSignInPkce, ChallengeIsTheRfc7636TestVector) {
  // The challenge is the SHA-256 of the verifier in URL-safe Base64 without padding: 32 bytes give
  // 43 characters. A fixed pair catches a wrong alphabet or a leftover equals sign, which a check
  // of the client against itself would miss.
  EXPECT_EQ(
      DesktopGoogleSignInClient::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
      QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(GoogleSignInPkce, RandomTextsAreUrlSafeWithoutPaddingAndDiffer) {
  const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
  // Base64 carries 6 bits per character: 48 bytes are 384 bits and fill 64 characters exactly,
  // while 16 bytes are 128 bits and need 22 once the two padding signs are dropped.
  for (const auto& [bytes, length] : std::vector<std::pair<int, int>>{{48, 64}, {16, 22}}) {
    const QString first = DesktopGoogleSignInClient::randomUrlSafe(bytes);
    EXPECT_EQ(first.size(), length);
    EXPECT_TRUE(urlSafe.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, DesktopGoogleSignInClient::randomUrlSafe(bytes));
  }
}

TEST_F(DesktopGoogleSignIn, ConsentAddressCarriesItsEightParametersInOrder) {
  const QString verifier = DesktopGoogleSignInClient::randomUrlSafe(48);
  const QUrl address = client->authorizationUri(QStringLiteral("http://127.0.0.1:50123"),
                                                {QStringLiteral("openid"), QStringLiteral("email")},
                                                QStringLiteral("st-1"), verifier);
  EXPECT_EQ(address.scheme(), "https");
  EXPECT_EQ(address.host(), "accounts.example.test");
  EXPECT_EQ(address.path(), "/o/oauth2/v2/auth");
  // The list is compared with its order. The two scopes arrive as one value joined by a space, and
  // the verifier is represented by its challenge alone.
  const QList<QPair<QString, QString>> expected{
      {"client_id", "desk-1.apps.googleusercontent.com"},
      {"redirect_uri", "http://127.0.0.1:50123"},
      {"response_type", "code"},
      {"scope", "openid email"},
      {"code_challenge", DesktopGoogleSignInClient::pkceChallenge(verifier)},
      {"code_challenge_method", "S256"},
      {"state", "st-1"},
      {"prompt", "select_account"},
  };
  EXPECT_EQ(QUrlQuery(address).queryItems(QUrl::FullyDecoded), expected);
  // This address is handed to the browser, so the client secret must stay out of it.
  EXPECT_FALSE(address.toString().contains(kSecret));
  EXPECT_EQ(client->token(), tokenEndpoint.url(QStringLiteral("/token")));
}

TEST_F(DesktopGoogleSignIn, AnIconRequestGets404AndTheAnswerAfterItSignsIn) {
  // The icon request comes first, as browsers tend to ask for one unprompted. It must not be taken
  // for the answer, or the wait would end before the code arrives.
  const auto pending = signIn(QStringList{"/favicon.ico", "/?code=4%2Fcode-1&state={state}"},
                              [&] { return client->authenticate(); });
  ASSERT_TRUE(pending->done);
  ASSERT_FALSE(pending->error);
  // The outer value is the task's result and the inner optional the id token, which may be missing
  // without the sign-in failing.
  EXPECT_EQ(*pending->value, std::optional<QString>("eyJ.id.token"));

  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].status, 404);
  EXPECT_TRUE(pages[0].body.isEmpty());
  EXPECT_EQ(pages[1].status, 200);
  EXPECT_EQ(pages[1].contentType, "text/html; charset=utf-8");
  EXPECT_EQ(pages[1].body, kSignedInPage);

  ASSERT_EQ(launched.size(), 1u);
  const QUrl consent = launched.front();
  const QString redirect = queryValue(consent, QStringLiteral("redirect_uri"));
  // The port must be the one really in use, so it can't be 0.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[1-9][0-9]*$")).match(redirect).hasMatch())
      << redirect.toStdString();
  EXPECT_EQ(queryValue(consent, QStringLiteral("scope")), "openid email profile");

  ASSERT_EQ(tokenEndpoint.requests().size(), 1u);
  const RecordedRequest& exchange = tokenEndpoint.requests().front();
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.path(), "/token");
  EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
  const auto fields = formFields(exchange.body);
  ASSERT_EQ(fields.size(), 6);
  // The form is checked by position, so a reordered field fails even when its value is right.
  const QStringList names{"code",         "client_id",  "client_secret",
                          "redirect_uri", "grant_type", "code_verifier"};
  for (int i = 0; i < names.size(); ++i)
    EXPECT_EQ(fields[i].first, names[i]);
  // The code is decoded from the redirect and encoded again for the form. A client that skipped
  // the decoding would send 4%252Fcode-1, which would read 4%2Fcode-1 here.
  EXPECT_EQ(fields[0].second, "4/code-1");
  EXPECT_EQ(fields[2].second, kSecret);
  EXPECT_EQ(fields[3].second, redirect);  // byte for byte the address the consent page was given
  EXPECT_EQ(fields[4].second, "authorization_code");
  // This ties the two halves of the sign-in together: the verifier sent now must hash to the
  // challenge that the consent page was given earlier.
  EXPECT_EQ(DesktopGoogleSignInClient::pkceChallenge(fields[5].second),
            queryValue(consent, QStringLiteral("code_challenge")));
  EXPECT_EQ(fields[5].second.size(), 64);

  EXPECT_FALSE(stillListening());
}

TEST_F(DesktopGoogleSignIn, AnswersThatEndTheWaitWithoutACode) {
  struct Case {
    const char* name;
    QString answer;
    GoogleSignInFailureCode code;
  };
  // The state is compared in full, so one extra character is enough to refuse the answer. Of the
  // errors only access_denied means that the person declined and gives canceled; invalid_scope
  // gives unknownError, and so does an empty code with the right state.
  const std::vector<Case> cases{
      {"one character more in the state", "/?code=4%2Fc&state={state}x",
       GoogleSignInFailureCode::unknownError},
      {"no state", "/?code=4%2Fc", GoogleSignInFailureCode::unknownError},
      {"declined", "/?error=access_denied&state={state}", GoogleSignInFailureCode::canceled},
      {"another error", "/?error=invalid_scope&state={state}", GoogleSignInFailureCode::unknownError},
      {"empty code", "/?code=&state={state}", GoogleSignInFailureCode::unknownError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the pages and launches of the previous row have to go before
    // this one counts its own.
    pages.clear();
    launched.clear();
    const auto pending = signIn(QStringList{c.answer}, [&] { return client->authenticate(); });
    ASSERT_TRUE(pending->done);
    const auto failure = googleFailure(*pending);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), c.code);
    // The description is the same for all rows; only the code tells a refusal by the person from
    // the other endings.
    EXPECT_EQ(failure->description(), std::optional<QString>("Google returned no code."));
    ASSERT_EQ(pages.size(), 1u);
    // The browser still gets a proper page with status 200, so the person reads what to do next
    // even though the sign-in failed.
    EXPECT_EQ(pages[0].status, 200);
    EXPECT_EQ(pages[0].body, kNotFinishedPage);
    EXPECT_FALSE(stillListening());
  }
  // Checked after all rows: an answer without a usable code must not lead to a token request.
  EXPECT_TRUE(tokenEndpoint.requests().empty());
}

TEST_F(DesktopGoogleSignIn, AStateDifferingInItsLastCharacterIsRefused) {
  // The altered state can be built only once the real one is known, so the launcher must not
  // answer by itself here.
  answers.reset();
  auto pending = start(client->authenticate());
  ASSERT_TRUE(spinUntil([&] { return !launched.empty(); }));
  QString state = queryValue(launched.back(), QStringLiteral("state"));
  // Makes sure that index 21 below is the last character.
  ASSERT_EQ(state.size(), 22);
  // An A becomes B and anything else becomes A, so the new state has the same length and its first
  // 21 characters in common with the real one, yet is sure to differ.
  state[21] = state[21] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  auto page = start(browse(launched.back(), {QStringLiteral("/?code=4%2Fc&state=") + state}));
  ASSERT_TRUE(spinUntil([&] { return pending->done && page->done; }));
  const auto failure = googleFailure(*pending);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), GoogleSignInFailureCode::unknownError);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].body, kNotFinishedPage);
  EXPECT_TRUE(tokenEndpoint.requests().empty());
}

TEST_F(DesktopGoogleSignIn, NoAnswerWithinTheLimitIsCanceledAndClosesTheListener) {
  // With no answer from the browser this returns right after the launch, with the operation still
  // waiting.
  const auto pending = signIn(std::nullopt, [&] { return client->authenticate(); });
  ASSERT_FALSE(pending->done);
  ASSERT_EQ(scheduler.pending(DesktopGoogleSignInClient::kTimeLimitTimer).size(), 1u);
  EXPECT_EQ(scheduler.pending(DesktopGoogleSignInClient::kTimeLimitTimer).front().at, 300s);
  // One second before the limit of 300 the wait must still be on. The event loop is turned once so
  // that a task that had wrongly ended would show it.
  scheduler.advance(299s);
  spinEventLoop();
  EXPECT_FALSE(pending->done);
  ASSERT_TRUE(scheduler.runUntil(DesktopGoogleSignInClient::kTimeLimitTimer));
  ASSERT_TRUE(spinUntil([&] { return pending->done; }));
  const auto failure = googleFailure(*pending);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), GoogleSignInFailureCode::canceled);
  EXPECT_EQ(failure->description(), std::optional<QString>("Sign-in was not finished in the browser."));
  EXPECT_FALSE(stillListening());
}

// The listener has to be open before the launch, because its port is part of the consent address.
// A failed launch must therefore close it again and leave no time limit behind.
TEST_F(DesktopGoogleSignIn, ABrowserThatCannotOpenFailsBeforeAnyWaiting) {
  launcherOpens = false;
  const auto pending =
      signIn(QStringList{"/?code=4%2Fc&state={state}"}, [&] { return client->authenticate(); });
  ASSERT_TRUE(pending->done);
  const auto failure = googleFailure(*pending);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), GoogleSignInFailureCode::uiUnavailable);
  EXPECT_EQ(failure->description(), std::optional<QString>("The browser could not be opened."));
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(stillListening());
  EXPECT_FALSE(scheduler.has(DesktopGoogleSignInClient::kTimeLimitTimer));
}

TEST_F(DesktopGoogleSignIn, AListenerThatStopsDeliveringEndsTheWaitAsCanceledWithoutDescription) {
  auto listener = LoopbackHttpListener::open();
  ASSERT_TRUE(listener);
  // Calls the waiting step directly with a listener of the test's own, since a listener that
  // closes under a running sign-in can't be brought about from outside.
  auto waiting = start(DesktopGoogleSignInClient::awaitAuthorizationCode(*listener, QStringLiteral("s")));
  spinEventLoop();
  EXPECT_FALSE(waiting->done);
  listener->close();
  ASSERT_TRUE(spinUntil([&] { return waiting->done; }));
  const auto failure = googleFailure(*waiting);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), GoogleSignInFailureCode::canceled);
  // No description here, which sets this ending apart from the time limit: that one is canceled
  // too but says that the sign-in was not finished.
  EXPECT_EQ(failure->description(), std::nullopt);
}

TEST_F(DesktopGoogleSignIn, TokenAnswers) {
  // A row without a failure expects success, and only then is idToken compared. In a failing row
  // an empty description means that the failure must carry none.
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool accessToken;  // authorizeGoogleApi instead of authenticate
    std::optional<GoogleSignInFailureCode> failure;
    std::optional<QString> description;
    std::optional<QString> idToken;
  };
  // What counts as a failure depends on the operation: authenticate() accepts a reply without an
  // id token and returns nullopt, while authorizeGoogleApi() fails when the access token is empty
  // or not text. The array [1] is valid JSON but not an object, so it fails as a Google failure.
  const std::vector<Case> cases{
      {"refused",
       ScriptedReply::json(400, R"({"error":"invalid_grant"})"),
       false,
       GoogleSignInFailureCode::unknownError,
       "Google did not accept the sign-in.",
       {}},
      {"not an object",
       ScriptedReply::json(200, "[1]"),
       false,
       GoogleSignInFailureCode::unknownError,
       {},
       {}},
      {"no id token", ScriptedReply::json(200, R"({"access_token":"ya29.a"})"), false, {}, {}, std::nullopt},
      {"empty access token",
       ScriptedReply::json(200, R"({"access_token":"","id_token":"i"})"),
       true,
       GoogleSignInFailureCode::unknownError,
       {},
       {}},
      {"access token not text",
       ScriptedReply::json(200, R"({"access_token":7})"),
       true,
       GoogleSignInFailureCode::unknownError,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tokenReply = c.reply;
    launched.clear();
    // The code contains a distinctive word, so the checks below can search the failure's texts for
    // it.
    const QStringList answer{"/?code=4%2Fsecret-code&state={state}"};
    std::optional<GoogleSignInFailure> failure;
    if (c.accessToken) {
      const auto pending =
          signIn(answer, [&] { return client->authorizeGoogleApi({QStringLiteral("contacts.readonly")}); });
      ASSERT_TRUE(pending->done);
      failure = googleFailure(*pending);
      // The scope asked for is sent alone, without the openid, email and profile that
      // authenticate() uses.
      EXPECT_EQ(queryValue(launched.back(), QStringLiteral("scope")), "contacts.readonly");
    } else {
      const auto pending = signIn(answer, [&] { return client->authenticate(); });
      ASSERT_TRUE(pending->done);
      failure = googleFailure(*pending);
      if (!c.failure) {
        ASSERT_FALSE(pending->error);
        EXPECT_EQ(*pending->value, c.idToken);
      }
    }
    // Asserted before the failure is opened, so a row that fails or succeeds against expectation
    // stops here.
    ASSERT_EQ(failure.has_value(), c.failure.has_value());
    if (failure) {
      EXPECT_EQ(failure->code(), *c.failure);
      EXPECT_EQ(failure->description(), c.description);
      // Neither the secret nor the code reaches a failure's text.
      for (const QString& text : {failure->message(), QString::fromUtf8(failure->what())}) {
        EXPECT_FALSE(text.contains(kSecret));
        EXPECT_FALSE(text.contains(QStringLiteral("secret-code")));
      }
    }
    EXPECT_FALSE(stillListening());
  }
}

TEST_F(DesktopGoogleSignIn, AnAccessTokenForTheScopesAsked) {
  const auto pending = signIn(QStringList{"/?code=4%2Fc&state={state}"}, [&] {
    // The result is the access token as plain text, without the optional that authenticate()
    // returns for a missing id token.
    return client->authorizeGoogleApi({QStringLiteral("https://www.googleapis.com/auth/contacts.readonly")});
  });
  ASSERT_TRUE(pending->done);
  ASSERT_FALSE(pending->error);
  EXPECT_EQ(*pending->value, "ya29.access");
}

TEST_F(DesktopGoogleSignIn, TransportAndParserFailuresPassThrough) {
  // The reply has status 200 but can't be parsed, so the error keeps the code internal-error and
  // does not become a GoogleSignInFailure. Code that handles only Google failures would miss it.
  tokenReply = ScriptedReply{200, "application/json", "{not json"};
  auto pending = signIn(QStringList{"/?code=4%2Fc&state={state}"}, [&] { return client->authenticate(); });
  ASSERT_TRUE(pending->done);
  EXPECT_FALSE(googleFailure(*pending));
  EXPECT_EQ(errorCode(*pending), "internal-error");

  // The endpoint now drops the connection, and the transport's own error code has to come through
  // unchanged.
  tokenReply = ScriptedReply::hangUpReply();
  launched.clear();
  pending = signIn(QStringList{"/?code=4%2Fc&state={state}"}, [&] { return client->authenticate(); });
  ASSERT_TRUE(pending->done);
  EXPECT_EQ(errorCode(*pending), "network-request-failed");
  EXPECT_FALSE(stillListening());
}

TEST_F(DesktopGoogleSignIn, TwoOverlappingSignInsEachKeepTheirOwnListenerAndState) {
  // Both sign-ins must stay open until the test answers them one at a time.
  answers.reset();
  auto first = start(client->authenticate());
  auto second = start(client->authenticate());
  ASSERT_TRUE(spinUntil([&] { return launched.size() == 2; }));
  EXPECT_NE(queryValue(launched[0], "redirect_uri"), queryValue(launched[1], "redirect_uri"));
  EXPECT_NE(queryValue(launched[0], "state"), queryValue(launched[1], "state"));
  // The second is answered first, while the first still waits. With a shared listener or state,
  // this answer could end the wrong sign-in or be refused.
  auto answerSecond = start(browse(launched[1], {QStringLiteral("/?code=4%2Fc&state={state}")}));
  ASSERT_TRUE(spinUntil([&] { return second->done && answerSecond->done; }));
  EXPECT_FALSE(second->error);
  // The first must be untouched by the other's success and still able to take its own answer,
  // which then ends it as canceled.
  EXPECT_FALSE(first->done);
  auto answerFirst = start(browse(launched[0], {QStringLiteral("/?error=access_denied&state={state}")}));
  ASSERT_TRUE(spinUntil([&] { return first->done && answerFirst->done; }));
  EXPECT_EQ(googleFailure(*first)->code(), GoogleSignInFailureCode::canceled);
}

TEST_F(DesktopGoogleSignIn, SignOutCompletesAtOnce) {
  // Signing out involves neither the browser nor the token endpoint, so it can't fail for lack of
  // a network.
  run(client->signOut());
  EXPECT_TRUE(launched.empty());
  EXPECT_TRUE(tokenEndpoint.requests().empty());
}

}  // namespace
}  // namespace larkspan::testing
