// Reading Google contacts page by page from a loopback server: the request, paging, the limits on page
// tokens, refusals, the time limit of a page, character sets, and a cancelled sign-in.

#include "features/auth/domain/google_sign_in_client.h"
#include "features/connections/data/google_contacts_service.h"
#include "features/connections/data/platform_contacts_service.h"
#include "tests/support/task_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

namespace larkspan {
namespace {

using larkspan::testing::failureOf;
using larkspan::testing::LoopbackHttpServer;
using larkspan::testing::RecordedRequest;
using larkspan::testing::ScriptedReply;

// Makes count people numbered from first, so pages can be told apart by name: pageBody(2, 1, ...)
// holds just P2. Without a next token the key is left out altogether, which marks the last page.
QByteArray pageBody(int first, int count, std::optional<QString> next) {
  QJsonArray people;
  for (int i = first; i < first + count; ++i)
    people.append(
        QJsonObject{{"resourceName", QString("people/c%1").arg(i)},
                    {"names", QJsonArray{QJsonObject{{"displayName", QString("P%1").arg(i)}}}},
                    {"emailAddresses", QJsonArray{QJsonObject{{"value", QString("p%1@x.test").arg(i)}}}}});
  QJsonObject body{{"connections", people}};
  if (next)
    body.insert("nextPageToken", *next);
  return QJsonDocument(body).toJson();
}

class GoogleContactsTest : public ::testing::Test {
 protected:
  // Each service gets a token function that records the scopes asked for and then either throws
  // the scripted refusal or returns a fixed token. It captures the fixture, so the refusal can be
  // changed between reads of the same service.
  GoogleContactsService service(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return GoogleContactsService(
        [this](QStringList scopes) -> QCoro::Task<QString> {
          asked.push_back(scopes);
          if (refusal)
            throw GoogleSignInFailure(*refusal);
          co_return QStringLiteral("ya29.token");
        },
        network, server.url(), limit);
  }

  LoopbackHttpServer server;
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
  std::vector<QStringList> asked;
  // While this is empty, sign-in succeeds.
  std::optional<GoogleSignInFailureCode> refusal;
};

TEST_F(GoogleContactsTest, ReadsEveryPageWithOneTokenInOrder) {
  server.enqueue(ScriptedReply::json(200, pageBody(0, 2, QString("n1"))));
  server.enqueue(ScriptedReply::json(200, pageBody(2, 1, std::nullopt)));
  auto reader = service();
  const ContactsReadResult result = larkspan::testing::run(reader.requestAndRead());
  EXPECT_EQ(result.permission, ContactsPermission::granted);
  ASSERT_EQ(result.contacts.size(), 3);
  // P2 is on the second page, so its place at index 2 shows that pages are joined in the order
  // they were read.
  EXPECT_EQ(result.contacts[2], (DeviceContact{"P2", {"p2@x.test"}, {}}));
  // One sign-in serves both pages; asking again for each page could prompt the user repeatedly.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringList{"https://www.googleapis.com/auth/contacts.readonly"});

  ASSERT_EQ(server.requests().size(), 2u);
  const RecordedRequest& first = server.requests()[0];
  EXPECT_EQ(first.path(), "/v1/people/me/connections");
  // Compared as a whole string, so the order of the parameters counts too. Later pages repeat it
  // and append pageToken at the end.
  EXPECT_EQ(first.query(),
            "personFields=names,emailAddresses,phoneNumbers&pageSize=1000&sources=READ_SOURCE_TYPE_CONTACT");
  EXPECT_EQ(first.header("authorization"), "Bearer ya29.token");
  EXPECT_TRUE(server.requests()[1].query().endsWith("&pageToken=n1"));
}

TEST_F(GoogleContactsTest, ARepeatedTokenOrA102ndPageFailsWithNothingDelivered) {
  // The second page hands back the token that led to it. Following it would read the same page for
  // ever, so the read fails, and the people already read are not returned.
  server.enqueue(ScriptedReply::json(200, pageBody(0, 1, QString("same"))));
  server.enqueue(ScriptedReply::json(200, pageBody(1, 1, QString("same"))));
  auto reader = service();
  EXPECT_TRUE(failureOf<ContactsReadFailure>(reader.requestAndRead()));

  int pages = 0;
  // A different token on every page gets past the check for repeats, so only the limit on the
  // number of pages can end this read.
  server.setHandler([&pages](const RecordedRequest&) {
    ++pages;
    return ScriptedReply::json(200, pageBody(pages, 1, QString("t%1").arg(pages)));
  });
  EXPECT_TRUE(failureOf<ContactsReadFailure>(reader.requestAndRead()));
  EXPECT_EQ(pages, 101);  // 100 tokens are followed; the 101st page's token would need a 102nd

  // The other side of the limit: tokens on pages 1 to 100 and none on page 101. The read succeeds
  // with one contact from each page, 101 in all.
  pages = 0;
  server.setHandler([&pages](const RecordedRequest&) {
    ++pages;
    return ScriptedReply::json(
        200,
        pageBody(pages, 1, pages < 101 ? std::optional<QString>(QString("t%1").arg(pages)) : std::nullopt));
  });
  EXPECT_EQ(larkspan::testing::run(reader.requestAndRead()).contacts.size(), 101);
}

TEST_F(GoogleContactsTest, RefusalsTimeOutsAndMalformedPagesFail) {
  // A limit of 300 milliseconds keeps the row whose server never answers from holding the test for
  // the default 30 seconds.
  auto reader = service(std::chrono::milliseconds(300));
  struct Case {
    const char* what;
    ScriptedReply reply;
  };
  // One wrongly typed value anywhere on a page fails the whole read; the person, address or token
  // is not skipped. The last row has a valid body, so its failure comes from the charset alone.
  const std::vector<Case> cases = {
      {"401", ScriptedReply::json(401, R"({"error":{"code":401}})")},
      {"no answer within the limit", ScriptedReply::stallReply()},
      {"not an object", ScriptedReply::json(200, "[]")},
      {"connections not a list", ScriptedReply::json(200, R"({"connections":{}})")},
      {"a person not an object", ScriptedReply::json(200, R"({"connections":[1]})")},
      {"an address of the wrong type",
       ScriptedReply::json(200, R"({"connections":[{"emailAddresses":[{"value":3}]}]})")},
      {"a token of the wrong type", ScriptedReply::json(200, R"({"nextPageToken":5})")},
      {"an unknown charset", ScriptedReply{200, "application/json; charset=no-such-set", "{}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops any reply the previous row did not use, so that it cannot answer this one.
    server.clearQueue();
    server.enqueue(c.reply);
    EXPECT_TRUE(failureOf<ContactsReadFailure>(reader.requestAndRead()));
  }
}

TEST_F(GoogleContactsTest, TheBodyIsReadInItsDeclaredCharsetAndLatin1WithoutOne) {
  // In Latin-1 the ü is the single byte FC, which is not valid UTF-8, so decoding with the wrong
  // character set would change the name.
  const QByteArray latin1 =
      QString::fromUtf8(R"({"connections":[{"names":[{"displayName":"Jürgen"}]}]})").toLatin1();
  auto reader = service();
  server.enqueue(ScriptedReply{200, "application/json; charset=ISO-8859-1", latin1});
  EXPECT_EQ(larkspan::testing::run(reader.requestAndRead()).contacts[0].displayName,
            QString::fromUtf8("Jürgen"));
  // The same bytes without a declared charset must be read as Latin-1, not as UTF-8, although JSON
  // usually is UTF-8.
  server.enqueue(ScriptedReply{200, "application/json", latin1});
  EXPECT_EQ(larkspan::testing::run(reader.requestAndRead()).contacts[0].displayName,
            QString::fromUtf8("Jürgen"));
  // Here the ü takes two bytes, which Latin-1 would show as two characters, so this fails if the
  // declared charset is ignored.
  const QByteArray utf8 =
      QString::fromUtf8(R"({"connections":[{"names":[{"displayName":"Jürgen"}]}]})").toUtf8();
  server.enqueue(ScriptedReply{200, "application/json; charset=UTF-8", utf8});
  EXPECT_EQ(larkspan::testing::run(reader.requestAndRead()).contacts[0].displayName,
            QString::fromUtf8("Jürgen"));
}

TEST_F(GoogleContactsTest, ACancelledSignInIsDeniedAndOtherSignInFailuresFail) {
  auto reader = service();
  // Cancelling is the user's choice and comes back as a denied permission with no contacts. Other
  // sign-in failures throw, so the caller can tell a refusal from a fault.
  refusal = GoogleSignInFailureCode::canceled;
  const ContactsReadResult denied = larkspan::testing::run(reader.requestAndRead());
  EXPECT_EQ(denied.permission, ContactsPermission::denied);
  EXPECT_TRUE(denied.contacts.isEmpty());
  refusal = GoogleSignInFailureCode::uiUnavailable;
  EXPECT_TRUE(failureOf<ContactsReadFailure>(reader.requestAndRead()));
  // The token is obtained before the first page is requested, so neither attempt reaches the
  // server.
  EXPECT_TRUE(server.requests().empty());
}

// Having no contacts to offer is reported as a permission value and not as an exception, so the
// caller handles it as it does a denied permission.
TEST(PlatformContacts, IsUnsupportedAndAsksNothing) {
  PlatformContactsService service;
  EXPECT_FALSE(service.isSupported());
  const ContactsReadResult result = larkspan::testing::finished(service.requestAndRead());
  EXPECT_EQ(result.permission, ContactsPermission::unsupported);
  EXPECT_TRUE(result.contacts.isEmpty());
  larkspan::testing::finished(service.openSettings());
}

}  // namespace
}  // namespace larkspan
