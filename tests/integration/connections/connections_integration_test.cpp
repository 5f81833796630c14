// Connections against the local backend, each member with their own document database client and functions
// client: finding each other by e-mail, a request answered and undone, blocks, all seen live on both sides;
// an e-mail invitation claimed once the invitee verifies; and matching an address book that the People API
// stand-in serves after the Google sign-in stand-in's token.

#include "core/desktop/windows_functions.h"
#include "features/connections/data/firebase_connection_repository.h"
#include "features/connections/data/google_contacts_service.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/contact_hashing.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "tests/integration/connections/connections_backend_support.h"
#include "tests/support/task_support.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace larkspan::testing {
namespace {

// Members made by ConnectionsBackend act through their own repositories, and the tests wait for a
// returned result or a live list to show the effect. A finished call does not mean that the lists
// have caught up, since they arrive separately through each member's database client; checks on
// them therefore poll with eventually(), which gives false when the wait runs out. Calls carry the
// token from the member's latest sign-in, so a change to the account counts only after signing in
// again. The address book test runs one way instead: token, contacts, hashes, matches.
bool eventually(const std::function<bool()>& condition) {
  return fb::firestore::testing::waitUntil(condition, 30000);
}

// One base brings the test framework's life cycle, the other the backend and the making of
// members. The leading :: is needed because plain `testing` would name larkspan::testing in here.
class ConnectionsIntegration : public ::testing::Test, public ConnectionsBackend {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.valid()) << "LARKSPAN_BACKEND_CONFIG is not set";
    ASSERT_TRUE(QCoro::waitFor(backend.wipe()));
  }
};

// False before the first delivery as well as when the list holds someone else or more than one
// person, so it can be polled at any time. The size test comes before at(0), which must not be
// called on an empty list.
bool holdsOnly(const std::optional<QList<Connection>>& list, const QString& uid) {
  return list && list->size() == 1 && list->at(0).otherUid == uid;
}

// The five live lists stay open through the whole test. Each step waits for them to show its
// change before the next one starts, because later steps read request ids from them and expect a
// known state.
TEST_F(ConnectionsIntegration, TwoMembersFindRequestAcceptRemoveBlockAndUnblockSeenLiveOnBothSides) {
  Member ann = member("ann@larkspan.test", "Ann");
  Member bob = member("bob@larkspan.test", "Bob");
  Live<Connection> annConnections(ann.repository->watchConnections(ann.uid));
  Live<Connection> bobConnections(bob.repository->watchConnections(bob.uid));
  Live<ConnectionRequest> annOutgoing(ann.repository->watchOutgoing(ann.uid));
  Live<ConnectionRequest> bobIncoming(bob.repository->watchIncoming(bob.uid));
  Live<BlockedPerson> annBlocked(ann.repository->watchBlocked(ann.uid));
  // `latest` has no value until the first delivery, which is different from a delivered list with
  // no entries.
  ASSERT_TRUE(eventually([&] { return annConnections.latest && bobIncoming.latest && annBlocked.latest; }));

  // The outer spaces and capitals are removed before hashing, and only the hash goes to the
  // search. Finding Bob shows that his account is indexed under the hash of the normalised
  // address.
  const auto found =
      run(ann.repository->findPersonByEmail(contactHash(*normaliseContactEmail(" Bob@Larkspan.test "))));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->uid, bob.uid);
  EXPECT_EQ(found->displayName, "Bob");
  EXPECT_EQ(found->relationship, Relationship::none);

  const ConnectionRequestResult sent =
      run(ann.repository->sendConnectionRequest(bob.uid, ConnectionSource::email));
  // The relationship is told from the caller's side: outgoing for Ann, while the same request,
  // under the same id, turns up in Bob's incoming list.
  EXPECT_EQ(sent.relationship, Relationship::outgoing);
  ASSERT_TRUE(eventually([&] { return bobIncoming.latest->size() == 1 && annOutgoing.latest->size() == 1; }));
  EXPECT_EQ(bobIncoming.latest->at(0).id, sent.requestId);
  EXPECT_EQ(bobIncoming.latest->at(0).source, ConnectionSource::email);

  run(bob.repository->respondToRequest(bobIncoming.latest->at(0).id, true));
  ASSERT_TRUE(eventually([&] { return holdsOnly(annConnections.latest, bob.uid); }));
  // Accepting also has to clear the pending request on both sides. These lists are separate
  // streams that may update in any order, so one condition waits for all of them together.
  ASSERT_TRUE(eventually([&] {
    return holdsOnly(bobConnections.latest, ann.uid) && bobIncoming.latest->isEmpty() &&
           annOutgoing.latest->isEmpty();
  }));
  // Uses the id that Ann's call returned, because Bob's incoming list is empty by now and has no
  // entry to take it from.
  const auto notPending =
      failureOf<ConnectionFailure>(bob.repository->respondToRequest(sent.requestId, true));
  ASSERT_TRUE(notPending);
  EXPECT_EQ(notPending->message(), "This request is no longer waiting for a reply.");

  run(ann.repository->removeConnection(bob.uid));
  ASSERT_TRUE(
      eventually([&] { return annConnections.latest->isEmpty() && bobConnections.latest->isEmpty(); }));

  // Still unanswered when Ann blocks Bob in the next call, so the block is made with a request
  // pending.
  run(bob.repository->sendConnectionRequest(ann.uid, ConnectionSource::contacts));
  run(ann.repository->blockPerson(bob.uid));
  ASSERT_TRUE(eventually([&] { return annBlocked.latest->size() == 1; }));
  EXPECT_EQ(annBlocked.latest->at(0).otherUid, bob.uid);
  // The search answers with no person instead of an error, so this reply does not tell Bob that he
  // is blocked.
  EXPECT_EQ(run(bob.repository->findPersonByEmail(contactHash("ann@larkspan.test"))), std::nullopt);
  const auto refused = failureOf<ConnectionFailure>(
      bob.repository->sendConnectionRequest(ann.uid, ConnectionSource::contacts));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), ConnectionFailureCode::unavailable);

  run(ann.repository->unblockPerson(bob.uid));
  ASSERT_TRUE(eventually([&] { return annBlocked.latest->isEmpty(); }));
  // Lifting the block does not bring back the connection that was removed earlier.
  EXPECT_TRUE(annConnections.latest->isEmpty());
  // Live counts errors without throwing and keeps its last list, so a broken stream could go
  // unnoticed while old data satisfied a check. This sum turns an error on any of these four
  // streams into a failure.
  EXPECT_EQ(annConnections.errors + bobConnections.errors + bobIncoming.errors + annBlocked.errors, 0);
}

TEST_F(ConnectionsIntegration, AnEmailInvitationBecomesARequestOnceTheInviteeVerifies) {
  Member ann = member("ann@larkspan.test", "Ann");
  Live<ConnectionRequest> annOutgoing(ann.repository->watchOutgoing(ann.uid));
  run(ann.repository->inviteByEmail("nia@larkspan.test", "AbCdEfGhIjKlMnOpQrSt"));
  run(ann.repository->inviteByEmail("nia@larkspan.test",
                                    "AbCdEfGhIjKlMnOpQrSt"));  // a repeat is the same one
  // The same address under another id is a second invitation and not a repeat, so it is refused
  // where the call before it was accepted.
  const auto again = failureOf<ConnectionFailure>(
      ann.repository->inviteByEmail("nia@larkspan.test", "ZyXwVuTsRqPoNmLkJiHg"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message(), "You have already invited this address today.");

  // Nia is signed in and her account is synced, but her address is left unverified. The early
  // claim is thus refused for that reason alone and not for want of an account.
  Member nia = member("nia@larkspan.test", "Nia", false);
  const auto early = failureOf<ConnectionFailure>(nia.repository->claimInvites());
  ASSERT_TRUE(early);
  EXPECT_EQ(early->code(), ConnectionFailureCode::notVerified);

  // Marks the address as verified and signs in again, which replaces nia.repository. The lines
  // below have to come after it, so that the claim goes out with a token issued since the change.
  verify(nia);
  Live<ConnectionRequest> niaIncoming(nia.repository->watchIncoming(nia.uid));
  run(nia.repository->claimInvites());
  // Nothing has waited for this list's first delivery yet, so the condition has to test `latest`
  // before asking for its size.
  ASSERT_TRUE(eventually([&] { return niaIncoming.latest && niaIncoming.latest->size() == 1; }));
  EXPECT_EQ(niaIncoming.latest->at(0).fromUid, ann.uid);
  EXPECT_EQ(niaIncoming.latest->at(0).source, ConnectionSource::email);
  ASSERT_TRUE(eventually([&] { return annOutgoing.latest && annOutgoing.latest->size() == 1; }));
}

// The Google sign-in stand-in's loopback flow, answered for `email`: its access token for `scopes`.
QCoro::Task<QString> standInAccessToken(LocalBackend& backend, QString email, QStringList scopes) {
  const QString origin = QString("http://127.0.0.1:%1").arg(backend.port("google"));
  const QString clientId = backend.config().value("google").toObject().value("clientId").toString();
  const QString secret = backend.config().value("google").toObject().value("clientSecret").toString();
  // 43 characters is the shortest verifier that PKCE allows. Only its hash goes out with the first
  // request; the verifier itself follows in the code exchange, where the server can hash it and
  // compare.
  const QByteArray verifier = QByteArray(43, 'v');
  // The S256 method wants base64url without padding: the 32 bytes of the hash give 43 characters
  // and no trailing equals sign. Ordinary base64 would not match what the server computes.
  const QString challenge =
      QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  // Nothing has to listen here, since the code is read from the redirect's header and the address
  // is not visited. The exchange must send the identical string again, because OAuth ties the code
  // to it.
  const QString redirect = "http://127.0.0.1:1/callback";
  QUrlQuery query{{"client_id", clientId},
                  {"redirect_uri", redirect},
                  {"response_type", "code"},
                  {"scope", scopes.join(' ')},
                  {"code_challenge", challenge},
                  {"code_challenge_method", "S256"},
                  {"state", "s"}};
  QUrl authorize(origin + "/o/oauth2/v2/auth");
  authorize.setQuery(query);
  const HttpRequest pageRequest{.url = authorize};
  const HttpReply page = co_await backend.send(pageRequest);
  // The page's form carries the pending request in this field, and the answer has to send it back
  // together with the chosen address.
  const QString request = QRegularExpression(R"(name="request" value="([^"]+)\")")
                              .match(QString::fromUtf8(page.body))
                              .captured(1);
  const QByteArray form =
      QUrlQuery{{"request", request}, {"email", email}}.toString(QUrl::FullyEncoded).toUtf8();
  const HttpRequest answer{.method = "POST",
                           .url = QUrl(origin + "/o/oauth2/v2/auth"),
                           .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                           .body = form};
  const HttpReply answered = co_await backend.send(answer);
  // Needs the reply to be the redirect itself; had it been followed, there would be no location
  // header here to take the code from.
  const QString code = QUrlQuery(QUrl(QString::fromUtf8(answered.header("location"))).query())
                           .queryItemValue("code", QUrl::FullyDecoded);
  const QByteArray exchange = QUrlQuery{{"code", code},
                                        {"client_id", clientId},
                                        {"client_secret", secret},
                                        {"redirect_uri", redirect},
                                        {"grant_type", "authorization_code"},
                                        {"code_verifier", QString::fromLatin1(verifier)}}
                                  .toString(QUrl::FullyEncoded)
                                  .toUtf8();
  const HttpRequest tokenRequest{.method = "POST",
                                 .url = QUrl(origin + "/token"),
                                 .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 .body = exchange};
  const HttpReply token = co_await backend.send(tokenRequest);
  co_return token.json().value("access_token").toString();
}

// Only one of the 1501 contacts is a member. The test follows that one from the stored book
// through reading and hashing to the match.
TEST_F(ConnectionsIntegration, MatchingAnAddressBookThePeopleApiStandInServes) {
  Member sam = member("sam@larkspan.test", "Sam");
  Member bob = member("bob@larkspan.test", "Bob");
  QJsonArray book;
  // The capitals check normalising again, this time for contacts: the match at the end is compared
  // with the hash of the lower-case address.
  book.append(QJsonObject{{"names", QJsonArray{QJsonObject{{"displayName", "Bob B"}}}},
                          {"emailAddresses", QJsonArray{QJsonObject{{"value", "BOB@larkspan.test"}}}}});
  // These 1500 fillers and Bob make 1501 entries, so a first page of 1000 leaves 501 for a second.
  // A reader that stopped after one page would return 1000.
  for (int i = 0; i < 1500; ++i)
    book.append(QJsonObject{
        {"emailAddresses", QJsonArray{QJsonObject{{"value", QString("c%1@elsewhere.test").arg(i)}}}}});
  // The book is stored under the address that the access token is later requested for; the two
  // have to agree.
  const HttpReply set = run(backend.send(HttpRequest{
      .method = "POST",
      .url = QUrl(QString("http://127.0.0.1:%1/emulator/v1/address-book").arg(backend.port("google"))),
      .headers = LocalBackend::owner() + Headers{{"Content-Type", "application/json"}},
      .body = QJsonDocument(QJsonObject{{"email", "sam@larkspan.test"}, {"connections", book}}).toJson()}));
  ASSERT_EQ(set.status, 200) << set.body.toStdString();

  GoogleContactsService google(
      [this](QStringList scopes) {
        return standInAccessToken(backend, "sam@larkspan.test", std::move(scopes));
      },
      network, QUrl(QString("http://127.0.0.1:%1").arg(backend.port("google"))));
  const ContactsReadResult read = run(google.requestAndRead());
  ASSERT_EQ(read.permission, ContactsPermission::granted);
  ASSERT_EQ(read.contacts.size(), 1501);  // two pages of 1000

  const QList<HashedContact> hashed = hashDeviceContacts(read.contacts, std::nullopt);
  QStringList hashes;
  for (const HashedContact& contact : hashed)
    hashes.append(contact.hashes);
  QList<ContactMatch> matches;
  // Sends at most 500 hashes a call. With one hash for each of the 1501 contacts, start takes 0,
  // 500, 1000 and 1500, and mid() cuts the last batch down to a single hash.
  for (qsizetype start = 0; start < hashes.size(); start += 500)
    matches.append(run(sam.repository->matchContacts(hashes.mid(start, 500))));
  ASSERT_EQ(matches.size(), 1);
  EXPECT_EQ(matches[0].uid, bob.uid);
  EXPECT_EQ(matches[0].hash, contactHash("bob@larkspan.test"));
}

}  // namespace
}  // namespace larkspan::testing
