// The event repository on the in-memory document database: what the live reads skip, keep and refuse, the
// documents the writes leave, and writes asked for while nobody is signed in.

#include "features/events/data/firebase_event_repository.h"
#include "tests/support/task_support.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;
using fb::firestore::testing::settle;
using fb::firestore::testing::waitUntil;

template <class T>
struct Recorder {
  // The members are initialised in the order they are declared, so both vectors exist before the
  // subscription starts and still exist while it is torn down. The callbacks hold `this`, so a
  // recorder has to stay where it was built: a copied or moved one would leave them filling the
  // old object.
  explicit Recorder(const state::Stream<T>& stream)
      : subscription(stream.listen({[this](T value) { values.push_back(std::move(value)); },
                                    [this](std::exception_ptr e) { errors.push_back(e); }, nullptr})) {}
  std::vector<T> values;
  std::vector<std::exception_ptr> errors;
  state::StreamSubscription subscription;
};

// A raw document as the server would hold it, not the parsed event. The end is 10,800 seconds
// after the start, which is three hours, and the optional fields are stored as explicit nulls
// rather than left out. Tests change single fields of the returned map to spoil a document.
MapValue gathering(const QString& title, int64_t startSeconds) {
  return MapValue{{"kind", "gathering"},
                  {"title", title},
                  {"startsAt", Timestamp(startSeconds, 0)},
                  {"endsAt", Timestamp(startSeconds + 10800, 0)},
                  {"place", Value()},
                  {"hostUid", "ann"},
                  {"recurrence", Value()},
                  {"circleId", Value()},
                  {"createdAt", Timestamp(1'700'000'000, 0)}};
}

// Keeps the order of the events, so comparing against a list checks the sorting as well as the
// contents.
QStringList titles(const std::vector<CircleEvent>& events) {
  QStringList out;
  for (const auto& event : events)
    out << event.title;
  return out;
}

class EventRepositoryTest : public fb::firestore::testing::ClientFixture {
 protected:
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  // The repository gets a callback that reads this member, not a copy of its value, so a test can
  // sign the user out after the repository has been built.
  std::optional<QString> signedIn = QStringLiteral("ann");
  FirebaseEventRepository repository{db, [this] { return signedIn; }};
};

TEST_F(EventRepositoryTest, ListsSkipDocumentsWithoutAStartAndComeInStartOrder) {
  // The later event is written first, so the expected order is not the order of the writes.
  server.setDocument("circles/c1/events/late", gathering("Late", 1'800'000'900));
  server.setDocument("circles/c1/events/early", gathering("Early", 1'800'000'000));
  MapValue noStart = gathering("No start", 1);
  // The field is there but holds text instead of a timestamp. The list drops such a document and
  // the single watch reports it as absent. Neither turns it into an error.
  noStart["startsAt"] = "soon";
  server.setDocument("circles/c1/events/nostart", noStart);
  Recorder<std::vector<CircleEvent>> list(repository.watchCircleEvents("c1"));
  Recorder<std::optional<CircleEvent>> one(repository.watchEvent("c1", "nostart"));
  ASSERT_TRUE(waitUntil([&] { return !list.values.empty() && !one.values.empty(); }));
  EXPECT_EQ(titles(list.values.back()), (QStringList{"Early", "Late"}));
  // The stored `circleId` is null, so the parent can only come from the circle that was asked for.
  EXPECT_EQ(list.values.back()[0].parentId, "c1");
  EXPECT_EQ(one.values.back(), std::nullopt);

  // A malformed document fails that snapshot only.
  MapValue bad = gathering("Bad", 1'800'000'500);
  // An unknown kind is treated more harshly than an unreadable start: it reaches the listener as
  // an error instead of being left out of the list.
  bad["kind"] = "party";
  server.setDocument("circles/c1/events/bad", bad);
  ASSERT_TRUE(waitUntil([&] { return !list.errors.empty(); }));
  server.deleteDocument("circles/c1/events/bad");
  // Growth past this count shows that the same subscription went on delivering after its error,
  // without listening again.
  const size_t before = list.values.size();
  ASSERT_TRUE(waitUntil([&] { return list.values.size() > before; }));
  EXPECT_EQ(titles(list.values.back()), (QStringList{"Early", "Late"}));
}

TEST_F(EventRepositoryTest, ANewGetTogetherWaitingForItsServerTimeIsSkippedNotFatal) {
  server.setDocument("circles/c1/events/old", gathering("Old", 1'800'000'000));
  Recorder<std::vector<CircleEvent>> list(repository.watchCircleEvents("c1"));
  ASSERT_TRUE(waitUntil([&] { return !list.values.empty(); }));
  // While the server is held, the new event exists only in the local cache and its creation time
  // is still unset. That is the state the list has to survive.
  server.hold();
  bool done = false;
  // The captures live in the closure, not in the coroutine frame, so the lambda needs a name that
  // outlives the task. Calling a temporary lambda here would leave the resumed body with dangling
  // references.
  auto write = [&]() -> QCoro::Task<void> {
    // The start is 100 seconds after that of "Old", so the new event must sort second. The end is
    // 10,800 seconds after the start. The padded title and the blank place are there to be
    // normalised by the write.
    co_await repository.createEvent("c1", "new", EventKind::gathering, "  New  ",
                                    DateTime::fromMicrosSinceEpoch(1'800'000'100'000'000),
                                    DateTime::fromMicrosSinceEpoch(1'800'010'900'000'000), "  ");
    done = true;
  };
  auto task = write();
  // Gives the event loop a chance to deliver a premature completion or an error before the checks
  // that neither has happened.
  settle();
  EXPECT_FALSE(done) << "the write completes on the server's acknowledgement";
  EXPECT_TRUE(list.errors.empty()) << "the pending creation time fails nothing";
  EXPECT_EQ(titles(list.values.back()), (QStringList{"Old"}));
  server.release();
  // The acknowledgement and the list's next value are separate deliveries, so both are awaited
  // before anything is checked.
  ASSERT_TRUE(waitUntil([&] { return done && list.values.back().size() == 2; }));
  EXPECT_EQ(titles(list.values.back()), (QStringList{"Old", "New"}));
  const auto stored = server.document("circles/c1/events/new");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("title").toString(), "New");
  EXPECT_TRUE(stored->at("place").isNull()) << "a blank place is null";
  EXPECT_EQ(stored->at("hostUid").toString(), "ann");
  EXPECT_EQ(stored->at("createdAt").type(), Value::Type::Timestamp);
  EXPECT_TRUE(stored->at("circleId").isNull());
}

TEST_F(EventRepositoryTest, AnswersSkipPendingAndUnknownOnesAndTakeTheDocumentId) {
  // Each of the three answers tests one rule: bob's `uid` field disagrees with his document id,
  // cat's status is not a known one, and dan's has no time. Only bob's is left, which gives the
  // count of 1 below.
  server.setDocument("circles/c1/events/e1/rsvps/bob",
                     MapValue{{"uid", "mallory"}, {"status", "going"}, {"at", Timestamp(1'700'000'000, 0)}});
  server.setDocument("circles/c1/events/e1/rsvps/cat",
                     MapValue{{"uid", "cat"}, {"status", "sure"}, {"at", Timestamp(1'700'000'000, 0)}});
  server.setDocument("circles/c1/events/e1/rsvps/dan", MapValue{{"uid", "dan"}, {"status", "maybe"}});
  Recorder<EventRsvps> answers(repository.watchRsvps("c1", "e1"));
  ASSERT_TRUE(waitUntil([&] { return !answers.values.empty(); }));
  ASSERT_EQ(answers.values.back().answers().size(), 1u);
  EXPECT_EQ(answers.values.back().answers()[0].uid, "bob") << "the id wins over the uid field";
  EXPECT_EQ(answers.values.back().mine(), std::nullopt);

  server.hold();
  auto write = repository.rsvp("c1", "e1", RsvpStatus::maybe);
  // The second value comes from the local write while the server is still held. Ann's answer has
  // no time yet, so it is skipped just as dan's was.
  ASSERT_TRUE(waitUntil([&] { return answers.values.size() >= 2; }));
  EXPECT_EQ(answers.values.back().mine(), std::nullopt) << "own answer without its server time";
  EXPECT_EQ(answers.values.back().answers().size(), 1u);
  server.release();
  ASSERT_TRUE(waitUntil([&] { return answers.values.back().mine() == RsvpStatus::maybe; }));
  // The task was started earlier and is run to its end only after the release, so a failure of the
  // write would surface here.
  larkspan::testing::run(std::move(write));
  EXPECT_EQ(server.document("circles/c1/events/e1/rsvps/ann")->at("uid").toString(), "ann");

  // No status means withdrawal: the document is deleted, not stored with an empty status.
  larkspan::testing::run(repository.rsvp("c1", "e1", std::nullopt));
  EXPECT_FALSE(server.document("circles/c1/events/e1/rsvps/ann"));
}

TEST_F(EventRepositoryTest, WritesWhileSignedOutFailAndWriteNothing) {
  signedIn.reset();
  const DateTime start = DateTime::fromMicrosSinceEpoch(1'800'000'000'000'000);
  EXPECT_THROW(larkspan::testing::run(repository.rsvp("c1", "e1", RsvpStatus::going)), SignedOutException);
  EXPECT_THROW(
      larkspan::testing::run(repository.createEvent("c1", "e1", EventKind::gathering, "A", start, start, "")),
      SignedOutException);
  EXPECT_THROW(larkspan::testing::run(repository.createMyEvent("e2", start, "Ann")), SignedOutException);
  // A commit that had slipped past the sign-in check would need the event loop to reach the
  // server, so the loop runs before the commits are counted.
  settle();
  EXPECT_EQ(server.commitCount(), 0);
}

TEST_F(EventRepositoryTest, OfflineEachWriteCompletesOnceHeldLocallyAndReachesTheServerLater) {
  const DateTime start = DateTime::fromMicrosSinceEpoch(1'800'000'000'000'000);
  struct Case {
    const char* name;
    // A function rather than a task, because a QCoro task starts running as soon as it is created.
    // Tasks stored in the table would begin their writes before the network is switched off.
    std::function<QCoro::Task<void>()> write;
    QString path;
    bool existsAfter;
  };
  // The withdrawal needs an answer to delete. With it seeded, the path is occupied until the
  // queued deletion reaches the server, so finding it empty proves that the deletion arrived.
  server.setDocument("circles/c1/events/e1/rsvps/ann",
                     MapValue{{"uid", "ann"}, {"status", "going"}, {"at", Timestamp(1'700'000'000, 0)}});
  const std::vector<Case> cases{
      {"gathering",
       [&] {
         return repository.createEvent("c1", "e9", EventKind::gathering, "Picnic", start, start, "Park");
       },
       "circles/c1/events/e9", true},
      {"yearly date", [&] { return repository.createMyEvent("e8", start, "Ann"); }, "users/ann/events/e8",
       true},
      {"answer", [&] { return repository.rsvp("c1", "e2", RsvpStatus::maybe); },
       "circles/c1/events/e2/rsvps/ann", true},
      {"withdrawn answer", [&] { return repository.rsvp("c1", "e1", std::nullopt); },
       "circles/c1/events/e1/rsvps/ann", false},
  };
  db->disableNetwork();
  // Online, a write waits for the server's acknowledgement. Offline, that would never come within
  // the two seconds allowed here, so finishing in time means that the local copy was enough.
  for (const Case& c : cases)
    EXPECT_NO_THROW(larkspan::testing::run(c.write(), std::chrono::milliseconds(2000))) << c.name;
  settle();
  EXPECT_EQ(server.commitCount(), 0);
  db->enableNetwork();
  for (const Case& c : cases) {
    // Each poll also runs the work queued on the fixture's scheduler before it looks at the
    // server. The check compares presence with `existsAfter`, so one loop covers the three
    // creations and the deletion.
    EXPECT_TRUE(waitUntil([&] {
      scheduler.runAll();
      return server.document(c.path).has_value() == c.existsAfter;
    })) << c.name;
  }
}

TEST_F(EventRepositoryTest, AYearlyDateIsTheOwnersAndRecursYearly) {
  // 631,152,000 seconds after the epoch is midnight UTC on 1 January 1990, a date long past, which
  // a yearly event may well start from.
  const DateTime start = DateTime::fromMicrosSinceEpoch(631'152'000'000'000);
  larkspan::testing::run(repository.createMyEvent("e2", start, " Ann's birthday "));
  const auto stored = server.document("users/ann/events/e2");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("recurrence").toString(), "yearly");
  EXPECT_EQ(stored->at("title").toString(), "Ann's birthday");
  EXPECT_TRUE(stored->at("endsAt").isNull());
  Recorder<std::vector<CircleEvent>> mine(repository.watchMyEvents("ann"));
  ASSERT_TRUE(waitUntil([&] { return !mine.values.empty(); }));
  ASSERT_EQ(mine.values.back().size(), 1u);
  EXPECT_EQ(mine.values.back()[0].kind, EventKind::recurring);
  // For a personal date the parent is the owner's uid, where a circle's event has the circle's id.
  EXPECT_EQ(mine.values.back()[0].parentId, "ann");
  EXPECT_EQ(mine.values.back()[0].startsAt, start);
}

}  // namespace
}  // namespace larkspan
