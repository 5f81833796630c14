// The connection failure table, the records' strict readers, the live lists on the in-memory document
// database and the callable functions answered by a loopback server.

#include "core/desktop/windows_functions.h"
#include "features/connections/data/firebase_connection_repository.h"
#include "features/connections/domain/connection_failure.h"
#include "tests/support/task_support.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::testing::waitUntil;
using larkspan::testing::failureOf;
using larkspan::testing::LoopbackHttpServer;
using larkspan::testing::ScriptedReply;

// Only the code and the details vary between rows; the message is fixed at "refused", so no
// expected failure can come from its text. The exception is wrapped in an exception_ptr because
// that is what connectionFailureFor takes.
ConnectionFailureCode codeOf(const QString& code, const QJsonValue& details) {
  return connectionFailureFor(std::make_exception_ptr(WindowsFunctionsException(code, "refused", details)))
      .code();
}

// Takes a QJsonValue rather than a string so that a row can also put a number under "reason", as
// the "reason not text" row does with 7.
QJsonObject reasonIs(const QJsonValue& reason) {
  return QJsonObject{{"reason", reason}};
}

// Fixes the order of the mapping. A recognised reason in the details wins whatever the code is;
// without one, the codes unavailable and deadline-exceeded give network, and internal gives
// unknown. The same word therefore means two things: "unavailable" as a reason is a person who is
// unavailable, while "unavailable" as a code is a connection problem.
TEST(ConnectionFailure, TheReasonDecidesBeforeTheCode) {
  struct Case {
    const char* what;
    const char* code;
    // Kept as a raw JSON value so that rows can hold shapes a map could not: Undefined for no
    // details at all, and an array for details of the wrong kind.
    QJsonValue details;
    ConnectionFailureCode expected;
  };
  // "reason unknown" and "unknown reason, internal" look alike but take different paths. In the
  // first, "unknown" is itself a recognised reason and overrides a code that alone would give
  // network. In the second, "something-else" is not recognised, so the code internal decides.
  const std::vector<Case> cases = {
      {"reason unavailable", "failed-precondition", reasonIs("unavailable"),
       ConnectionFailureCode::unavailable},
      {"code unavailable, no reason", "unavailable", QJsonValue::Undefined, ConnectionFailureCode::network},
      {"code unavailable, unknown reason", "unavailable", reasonIs("nope"), ConnectionFailureCode::network},
      {"deadline", "deadline-exceeded", QJsonValue::Undefined, ConnectionFailureCode::network},
      {"details not a map", "unavailable", QJsonArray{"unavailable"}, ConnectionFailureCode::network},
      {"reason not text", "internal", reasonIs(7), ConnectionFailureCode::unknown},
      {"reason network", "internal", reasonIs("network"), ConnectionFailureCode::network},
      {"reason unknown", "unavailable", reasonIs("unknown"), ConnectionFailureCode::unknown},
      {"unknown reason, internal", "internal", reasonIs("something-else"), ConnectionFailureCode::unknown},
      {"daily limit", "resource-exhausted", reasonIs("daily-limit"), ConnectionFailureCode::dailyLimit},
      {"too many links", "resource-exhausted", reasonIs("too-many-links"),
       ConnectionFailureCode::tooManyLinks},
      {"not pending", "failed-precondition", reasonIs("not-pending"), ConnectionFailureCode::notPending},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT_EQ, so the trace is what tells which row failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codeOf(c.code, c.details), c.expected);
  }
  // An exception that did not come from a callable function still has to map to a failure, so
  // callers can pass whatever they caught.
  EXPECT_EQ(connectionFailureFor(std::make_exception_ptr(std::runtime_error("x"))).code(),
            ConnectionFailureCode::unknown);
  // A ConnectionFailure keeps its own code when it is mapped again. Code that maps an error twice
  // depends on this, as do the list tests below, which pass recorded errors through
  // connectionFailureFor.
  const ConnectionFailure same(ConnectionFailureCode::inviteBusy);
  EXPECT_EQ(connectionFailureFor(std::make_exception_ptr(same)).code(), ConnectionFailureCode::inviteBusy);
}

// A code has two texts: the hyphenated reason, which what() wraps in "ConnectionFailure(...)", and
// the sentence from message(). The reason has to match the backend's spelling, because the mapping
// above recognises reasons by that text.
TEST(ConnectionFailure, EveryCodeHasItsReasonAndSentence) {
  EXPECT_STREQ(ConnectionFailure(ConnectionFailureCode::notVerified).what(),
               "ConnectionFailure(not-verified)");
  EXPECT_EQ(ConnectionFailure(ConnectionFailureCode::unavailable).message(), "This person is unavailable.");
  EXPECT_EQ(ConnectionFailure(ConnectionFailureCode::network).message(),
            "Could not connect. Check your connection and try again.");
  EXPECT_EQ(reason(ConnectionFailureCode::appCheckRequired), "app-check-required");
  EXPECT_EQ(reason(ConnectionFailureCode::invalidInviteId), "invalid-invite-id");
  // The backend's limits can change without this client; the sentences do not restate them.
  for (auto code : {ConnectionFailureCode::tooManyLinks, ConnectionFailureCode::inviteLimit}) {
    // A digit anywhere in the sentence fails the test, and the sentence is streamed out so the
    // failure shows the wording at fault.
    EXPECT_FALSE(messageFor(code).contains(QRegularExpression("[0-9]"))) << messageFor(code).toStdString();
  }
}

// The readers do not convert between JSON types. A string "true" or a number 1 is refused where
// the boolean true is wanted, while keys the reader does not know, such as "extra", are ignored.
TEST(ConnectionReaders, AcknowledgementsAndInvitationsWantTheBooleanTrue) {
  using Repository = FirebaseConnectionRepository;
  // Four ways of not saying true: the key missing, the boolean false, the text "true" and the
  // number 1.
  for (const QJsonObject& refused :
       {QJsonObject{}, QJsonObject{{"ok", false}}, QJsonObject{{"ok", "true"}}, QJsonObject{{"ok", 1}}}) {
    EXPECT_THROW(Repository::readAcknowledgement(refused), ConnectionFormatException);
  }
  EXPECT_NO_THROW(Repository::readAcknowledgement(QJsonObject{{"ok", true}, {"extra", 1}}));
  EXPECT_THROW(Repository::readInvitation(QJsonObject{{"queued", "true"}}), ConnectionFormatException);
  EXPECT_NO_THROW(Repository::readInvitation(QJsonObject{{"queued", true}}));

  // A missing match and a null match both mean that nobody was found, which is a normal answer and
  // gives nullopt. A match that is present but malformed throws instead, so the two outcomes stay
  // distinct for the caller.
  EXPECT_EQ(Repository::readLookup(QJsonObject{}), std::nullopt);
  EXPECT_EQ(Repository::readLookup(QJsonObject{{"match", QJsonValue::Null}}), std::nullopt);
  // Carries no photoPath, which shows that the field is optional: the result below holds its
  // default value.
  const QJsonObject match{{"hash", "h"}, {"uid", "u2"}, {"displayName", "Bo"}, {"relationship", "incoming"}};
  EXPECT_EQ(Repository::readLookup(QJsonObject{{"match", match}}),
            (ContactMatch{.hash = "h",
                          .uid = "u2",
                          .displayName = "Bo",
                          .photoPath = {},
                          .relationship = Relationship::incoming}));
  // Removing just the name from a map that was read successfully a moment ago pins the exception
  // on displayName being required.
  QJsonObject nameless = match;
  nameless.remove("displayName");
  EXPECT_THROW(Repository::readLookup(QJsonObject{{"match", nameless}}), ConnectionFormatException);

  // An empty list is a valid answer, but a missing one is a format error. One bad element, here
  // the number 3 after a good match, rejects the whole list rather than being skipped.
  EXPECT_THROW(Repository::readMatches(QJsonObject{}), ConnectionFormatException);
  EXPECT_TRUE(Repository::readMatches(QJsonObject{{"matches", QJsonArray{}}}).isEmpty());
  EXPECT_THROW(Repository::readMatches(QJsonObject{{"matches", QJsonArray{match, 3}}}),
               ConnectionFormatException);
}

TEST(ConnectionReaders, EnumerationsMustBeOneOfTheirNames) {
  // Valid apart from the status, since "expired" is not a status name. Changing that one field to
  // "cancelled" makes the same map readable, so the first exception can only come from the status.
  MapValue stored{{"id", "u2_u1"},
                  {"fromUid", "u2"},
                  {"toUid", "u1"},
                  {"status", "expired"},
                  {"source", "contacts"},
                  {"senderVisible", true},
                  {"createdAt", Timestamp(1, 0)},
                  {"updatedAt", Timestamp(2, 0)}};
  EXPECT_THROW(ConnectionRequest::fromJson(stored), ConnectionFormatException);
  stored["status"] = "cancelled";
  EXPECT_EQ(ConnectionRequest::fromJson(stored).status, ConnectionRequestStatus::cancelled);
  // The status is valid by now, so this exception comes from senderVisible holding text instead of
  // a boolean.
  stored["senderVisible"] = "true";
  EXPECT_THROW(ConnectionRequest::fromJson(stored), ConnectionFormatException);
  // Names are compared with their case: "Connected" is refused.
  EXPECT_THROW(relationshipFromString("Connected"), ConnectionFormatException);
  EXPECT_EQ(toString(ConnectionSource::email), "email");
}

// Ids become one segment of a document path. An empty id names nothing, and "u1/connections" would
// add a segment and point somewhere else, so both must be refused before a path is built.
TEST(ConnectionReaders, DocumentIdsThatCannotNameADocumentAreRefused) {
  EXPECT_TRUE(isDocumentId("u1"));
  EXPECT_FALSE(isDocumentId(""));
  EXPECT_FALSE(isDocumentId("u1/connections"));
}

// Starts listening as soon as it is constructed and keeps each list and error in the order they
// arrive, so a test can wait for the first one and inspect the latest with back(). The callbacks
// capture this, so a recorder must stay where it was constructed and not be copied or moved.
template <class T>
struct ListRecorder {
  explicit ListRecorder(const state::Stream<QList<T>>& stream)
      : subscription(stream.listen({[this](QList<T> list) { lists.push_back(std::move(list)); },
                                    [this](std::exception_ptr e) { errors.push_back(e); }, nullptr})) {}
  std::vector<QList<T>> lists;
  std::vector<std::exception_ptr> errors;
  // Has to stay the last member. The stream may deliver during listen(), as the refused id below
  // does, and the vectors must already exist by then; on destruction the subscription goes first,
  // while the vectors are still there.
  state::StreamSubscription subscription;
};

// Runs the repository's live lists against the fixture's in-memory server: setDocument changes the
// stored data, and the recorders see the resulting snapshots.
class ConnectionListsTest : public fb::firestore::testing::ClientFixture {
 protected:
  // Builds a complete request but leaves out "id", because the repository takes the id from the
  // document's name. Tests then spoil or add one field at a time.
  static MapValue request(const QString& from, const QString& to, const QString& status,
                          bool visible = true) {
    return MapValue{{"fromUid", from},
                    {"toUid", to},
                    {"status", status},
                    {"source", "contacts"},
                    {"senderVisible", visible},
                    {"createdAt", Timestamp(1'700'000'000, 0)},
                    {"updatedAt", Timestamp(1'700'000'100, 0)}};
  }

  // Declared before the repository, which is constructed from it.
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  // The callable functions are null because these tests only watch lists.
  FirebaseConnectionRepository repository{db, nullptr};
};

// For u1, each side has one document to keep and one to drop: u2_u1 is pending while u3_u1 is
// declined, and u1_u4 is visible to its sender while u1_u5 is not. Each list must therefore end
// with exactly one entry.
TEST_F(ConnectionListsTest, RequestsAreFilteredByTheirSideAndTakeTheDocumentId) {
  MapValue withStoredId = request("u2", "u1", "pending");
  // A stored "id" field must lose to the document's own name, so the entry read below is u2_u1 and
  // not "forged".
  withStoredId["id"] = "forged";
  server.setDocument("connectionRequests/u2_u1", withStoredId);
  server.setDocument("connectionRequests/u3_u1", request("u3", "u1", "declined"));
  server.setDocument("connectionRequests/u1_u4", request("u1", "u4", "pending"));
  server.setDocument("connectionRequests/u1_u5", request("u1", "u5", "pending", false));

  ListRecorder<ConnectionRequest> incoming(repository.watchIncoming("u1"));
  ListRecorder<ConnectionRequest> outgoing(repository.watchOutgoing("u1"));
  // The two streams deliver independently, so both need a first list before either is inspected.
  ASSERT_TRUE(waitUntil([&] { return !incoming.lists.empty() && !outgoing.lists.empty(); }));
  ASSERT_EQ(incoming.lists.back().size(), 1);
  EXPECT_EQ(incoming.lists.back()[0].id, "u2_u1");
  EXPECT_EQ(incoming.lists.back()[0].createdAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
  ASSERT_EQ(outgoing.lists.back().size(), 1);
  EXPECT_EQ(outgoing.lists.back()[0].toUid, "u4");
}

TEST_F(ConnectionListsTest, OneUnreadableDocumentFailsTheWholeSnapshotWithUnknown) {
  // A readable document comes first, so the stream is known to work before the bad one is added.
  server.setDocument(
      "users/u1/connections/u2",
      MapValue{{"otherUid", "u2"}, {"since", Timestamp(1'700'000'000, 0)}, {"source", "email"}});
  ListRecorder<Connection> connections(repository.watchConnections("u1"));
  ASSERT_TRUE(waitUntil([&] { return !connections.lists.empty(); }));
  EXPECT_EQ(connections.lists.back()[0].source, ConnectionSource::email);

  // Lacks "since". The u2 document is still readable, yet the stream reports an error for the
  // whole snapshot instead of a list that silently leaves u3 out.
  server.setDocument("users/u1/connections/u3", MapValue{{"otherUid", "u3"}, {"source", "email"}});
  ASSERT_TRUE(waitUntil([&] { return !connections.errors.empty(); }));
  EXPECT_EQ(connectionFailureFor(connections.errors.back()).code(), ConnectionFailureCode::unknown);
  // The check above is not enough by itself, because connectionFailureFor turns foreign exceptions
  // into unknown too. Rethrowing shows the type the stream really delivered.
  try {
    std::rethrow_exception(connections.errors.back());
  } catch (const ConnectionFailure&) {
  } catch (...) {
    ADD_FAILURE() << "a list fails only with a ConnectionFailure";
  }

  // Here the unreadable document is in the very first snapshot, so the recorder gets an error and
  // never a list.
  MapValue unsent = request("u2", "u1", "pending");
  unsent.erase("updatedAt");
  server.setDocument("connectionRequests/u2_u1", unsent);
  ListRecorder<ConnectionRequest> incoming(repository.watchIncoming("u1"));
  ASSERT_TRUE(waitUntil([&] { return !incoming.errors.empty(); }));
  EXPECT_TRUE(incoming.lists.empty());
}

TEST_F(ConnectionListsTest, AnIdThatCannotNameADocumentIsRefusedWithoutAQuery) {
  ListRecorder<BlockedPerson> blocked(repository.watchBlocked("u1/x"));
  // There is no wait here: the error has to be present as soon as listen() has returned, which is
  // how the test shows that the id is checked before any query.
  ASSERT_EQ(blocked.errors.size(), 1u);
  EXPECT_EQ(connectionFailureFor(blocked.errors[0]).code(), ConnectionFailureCode::invalidPerson);
}

// Runs the repository's calls through the real WindowsFunctions client, with the loopback server
// set as its emulator host. A test queues a reply first, then makes the call, then reads what the
// server received.
class ConnectionCallsTest : public ::testing::Test {
 protected:
  ConnectionCallsTest() {
    // Assigned in the constructor body, when the server member already exists and can give its
    // host and port.
    functions =
        WindowsFunctions::create([]() -> QCoro::Task<QString> { co_return QString(); }, "demo-test",
                                 {.app = larkspan::testing::testApp(),
                                  .network = std::make_shared<QNetworkAccessManager>(),
                                  .region = "australia-southeast1",
                                  .host = FunctionsHost{.domain = {}, .emulatorHost = server.hostAndPort()}});
  }

  // Wraps the value in the "result" envelope of the callable protocol. It must be queued before
  // the call that is to receive it.
  void answer(const QJsonValue& result) {
    server.enqueue(ScriptedReply::json(200, QJsonDocument(QJsonObject{{"result", result}}).toJson()));
  }
  // Builds the protocol's error envelope. The reason sits in "details", where the mapping looks
  // first, and the status is the upper-case form of the code.
  void refuse(int status, const char* code, const char* reason) {
    const QJsonObject error{
        {"status", code}, {"message", "refused"}, {"details", QJsonObject{{"reason", reason}}}};
    server.enqueue(ScriptedReply::json(status, QJsonDocument(QJsonObject{{"error", error}}).toJson()));
  }
  // Unwraps the "data" envelope of the latest request. Valid only after at least one call has
  // reached the server, since it takes the last element of the recorded requests.
  QJsonObject lastPayload() const {
    return QJsonDocument::fromJson(server.requests().back().body).object().value("data").toObject();
  }

  LoopbackHttpServer server;
  std::shared_ptr<WindowsFunctions> functions;
  // The database is null, so a repository from here can be used for calls but not for the watched
  // lists.
  FirebaseConnectionRepository calls() { return FirebaseConnectionRepository(nullptr, functions); }
};

// Each step checks both directions: the arguments as they appear in the payload, and the scripted
// result as the repository reads it.
TEST_F(ConnectionCallsTest, PayloadsAndResultsAsTheFunctionsTakeThem) {
  auto repo = calls();
  answer(QJsonObject{{"requestId", "u1_u2"}, {"relationship", "outgoing"}});
  const auto sent = larkspan::testing::run(repo.sendConnectionRequest("u2", ConnectionSource::email));
  EXPECT_EQ(sent, (ConnectionRequestResult{.requestId = "u1_u2", .relationship = Relationship::outgoing}));
  // The path ends with the project, the region and the function's name, in that order.
  EXPECT_TRUE(
      server.requests().back().path().endsWith("/demo-test/australia-southeast1/sendConnectionRequest"));
  EXPECT_EQ(lastPayload(), (QJsonObject{{"toUid", "u2"}, {"source", "email"}}));

  answer(QJsonObject{{"ok", true}});
  larkspan::testing::run(repo.respondToRequest("u2_u1", false));
  // A refusal is sent as an explicit false rather than by leaving "accept" out.
  EXPECT_EQ(lastPayload(), (QJsonObject{{"requestId", "u2_u1"}, {"accept", false}}));

  answer(QJsonObject{{"queued", true}});
  larkspan::testing::run(repo.inviteByEmail("a@b.test", "AbCdEfGhIjKlMnOpQrSt"));
  EXPECT_EQ(lastPayload(), (QJsonObject{{"email", "a@b.test"}, {"inviteId", "AbCdEfGhIjKlMnOpQrSt"}}));

  answer(QJsonObject{{"matches", QJsonArray{}}});
  EXPECT_TRUE(larkspan::testing::run(repo.matchContacts({"h1", "h2"})).isEmpty());
  EXPECT_EQ(lastPayload(), (QJsonObject{{"hashes", QJsonArray{"h1", "h2"}}}));

  answer(QJsonObject{{"ok", true}});
  larkspan::testing::run(repo.claimInvites());
  EXPECT_EQ(lastPayload(), QJsonObject{});
}

// Callers see one exception type whatever went wrong: a refusal by the backend, a result the
// readers reject, or a lost connection.
TEST_F(ConnectionCallsTest, FailuresAndMalformedResultsBecomeConnectionFailures) {
  auto repo = calls();
  refuse(400, "FAILED_PRECONDITION", "not-pending");
  auto failure = failureOf<ConnectionFailure>(repo.cancelConnectionRequest("r"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), ConnectionFailureCode::notPending);

  // The text "true" makes the acknowledgement reader throw its format exception, which must come
  // out as a ConnectionFailure with the code unknown.
  answer(QJsonObject{{"ok", "true"}});
  failure = failureOf<ConnectionFailure>(repo.removeConnection("u2"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), ConnectionFailureCode::unknown);

  // Well-formed JSON, but "friends" is not one of the relationship names.
  answer(QJsonObject{{"requestId", "r"}, {"relationship", "friends"}});
  failure = failureOf<ConnectionFailure>(repo.sendConnectionRequest("u2", ConnectionSource::contacts));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), ConnectionFailureCode::unknown);

  answer(QJsonValue("not a map"));
  failure = failureOf<ConnectionFailure>(repo.matchContacts({"h"}));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), ConnectionFailureCode::unknown);

  // The connection ends without a reply, so there is neither code nor reason from the backend, and
  // the failure has to be network rather than unknown.
  server.enqueueDropped();
  failure = failureOf<ConnectionFailure>(repo.blockPerson("u2"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), ConnectionFailureCode::network);
}

}  // namespace
}  // namespace larkspan
