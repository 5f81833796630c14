// The client against the emulator: every query form checked against the client's own evaluation of the same
// data, cursors, transactions under contention, rules, server timestamps, offline start and reconnecting.

#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/transaction.h"
#include "platform/firebase/firestore/api/write_batch.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include "core/firestore/timestamp_converter.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <deque>
#include <filesystem>
#include <optional>

namespace fb::firestore {
namespace {

using larkspan::testing::LocalBackend;

using larkspan::testing::start;

// The emulator answers more slowly than the in-memory server of the unit tests.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  // The testing:: qualifier is essential: an unqualified call would find this function itself and
  // recurse without end. A timeout comes back as false, so callers wrap the call in ASSERT_TRUE
  // before they rely on the condition.
  return testing::waitUntil(condition, timeoutMs);
}
template <typename T>
T await(QCoro::Task<T> task) {
  // QCoro tasks are move-only, so the task is handed on by move. The limit of 60000 ms is three
  // times that of waitUntil.
  return testing::await(std::move(task), 60000);
}

// Keeps the snapshot's order, so comparing two of these lists checks the sorting as well as the
// set of documents.
QStringList ids(const QuerySnapshot& s) {
  QStringList out;
  for (const auto& d : s.documents())
    out << d.id();
  return out;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder. The
// emulator's data is shared between tests, which is why SetUp wipes it first.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
    // configured backend or on data left by an earlier one.
    ASSERT_TRUE(backend.valid()) << "LARKSPAN_BACKEND_CONFIG is not set";
    ASSERT_TRUE(QCoro::waitFor(backend.wipe()));
  }

  // "owner" is the emulator's administrator token: the backend's rules close everything to clients.
  std::shared_ptr<Firestore> client(bool persistence = false, QString token = QStringLiteral("owner"),
                                    const QString& cacheDir = {}) {
    // With no cacheDir the client uses the fixture's folder, so two persistent clients made one
    // after the other in a test open the same cache. That is how a restart is played. An empty
    // token also empties the user id, which gives a signed-out client.
    Settings settings;
    settings.host = QStringLiteral("127.0.0.1:%1").arg(backend.port("firestore"));
    settings.sslEnabled = false;
    settings.persistenceEnabled = persistence;
    settings.cacheDirectory = cacheDir.isEmpty() ? dir.path() : cacheDir;
    auto credentials = std::make_unique<StaticCredentialsProvider>(
        token.isEmpty() ? QString() : QStringLiteral("tester"), token);
    return Firestore::create(DatabaseId{backend.projectId(), QStringLiteral("(default)")}, settings,
                             std::move(credentials));
  }

  // Waits until the client's write queue is empty (every pending write acknowledged or rejected).
  static bool drained(Firestore& db) {
    // Looks at the queue alone, and a rejected write leaves it too. Callers therefore read the
    // document back from the server to learn what was really stored.
    return waitUntil([&] { return db.syncEngine().localStore().pendingBatches().empty(); });
  }

  LocalBackend backend;
  QTemporaryDir dir;
};

// The whole collection is read once, then each query is answered twice: by the server, and by
// coreQuery().apply() over those same documents. Any difference in filtering, order, limit or
// cursor shows up as two unequal id lists.
TEST_F(EmulatorTest, EveryQueryFormMatchesTheClientsOwnEvaluation) {
  auto db = client();
  const CollectionReference items = db->collection("fsitems");
  struct Row {
    const char* id;
    int n;
    const char* kind;
    ArrayValue tags;
  };
  // Rows b and c share n = 2, so ordering by n alone leaves a tie that the document id has to
  // settle. Row c has no tags, which the array filters must leave out.
  const std::vector<Row> rows = {{"a", 1, "x", {"red"}},  {"b", 2, "y", {"blue", "red"}},
                                 {"c", 2, "x", {}},       {"d", 3, "z", {"green"}},
                                 {"e", 5, "y", {"blue"}}, {"f", 8, "x", {"red", "green"}}};
  WriteBatch batch = db->batch();
  for (const Row& r : rows) {
    // The time follows n, so b and c also tie at Timestamp(1002, 0), the point where the two-value
    // cursor below cuts.
    batch.set(items.document(r.id),
              {{"n", r.n}, {"kind", r.kind}, {"tags", Value(r.tags)}, {"at", Timestamp(1000 + r.n, 0)}});
  }
  await(batch.commit());
  const QuerySnapshot all = await(items.get(Source::Server));
  ASSERT_EQ(all.size(), 6);
  // With no orderBy the documents come in id order, so index 2 is row c. As a snapshot cursor it
  // carries its id along with n: startAfter(c) by n gives d, e, f, while startAt({2}) by value
  // alone still includes b.
  const DocumentSnapshot c = all.documents()[2];

  using Op = Query::Op;
  // Some entries aim at edge cases: >= compares integers with the double 2.0, and "in + orderBy +
  // limit" cuts through the tie. Kinds x and y by n descending give f (8), e (5), then c before b,
  // because the id follows the last direction; limit 3 therefore ends at c.
  const std::vector<std::pair<const char*, Query>> queries = {
      {"==", items.where("kind", Op::Equal, "x")},
      {"!=", items.where("kind", Op::NotEqual, "x")},
      {"<", items.where("n", Op::LessThan, 3)},
      {"<=", items.where("n", Op::LessThanOrEqual, 3)},
      {">", items.where("n", Op::GreaterThan, 2)},
      {">=", items.where("n", Op::GreaterThanOrEqual, 2.0)},
      {"in", items.where("kind", Op::In, Value::array({"y", "z"}))},
      {"not-in", items.where("kind", Op::NotIn, Value::array({"y", "z"}))},
      {"array-contains", items.where("tags", Op::ArrayContains, "red")},
      {"array-contains-any", items.where("tags", Op::ArrayContainsAny, Value::array({"green", "blue"}))},
      {"in + orderBy + limit", items.where("kind", Op::In, Value::array({"x", "y"}))
                                   .orderBy("n", Query::Direction::Descending)
                                   .limit(3)},
      {"== + orderBy id desc",
       items.whereEqualTo("kind", "x").orderBy(FieldPath::documentId(), Query::Direction::Descending)},
      {"orderBy asc", items.orderBy("n")},
      {"orderBy desc", items.orderBy("n", Query::Direction::Descending)},
      {"limit", items.orderBy("n").limit(2)},
      {"limitToLast", items.orderBy("n").limitToLast(2)},
      {"startAfter values",
       items.orderBy("at").orderBy(FieldPath::documentId()).startAfter({Timestamp(1002, 0), "b"})},
      {"startAt value", items.orderBy("n").startAt({2})},
      {"endBefore value", items.orderBy("n").endBefore({3})},
      {"endAt value", items.orderBy("n").endAt({3})},
      {"startAfter snapshot", items.orderBy("n").startAfter(c)},
      {"startAt snapshot", items.orderBy("n").startAt(c)},
      {"endBefore snapshot desc", items.orderBy("n", Query::Direction::Descending).endBefore(c)},
      {"id ==", items.where(FieldPath::documentId(), Op::Equal, "d")},
      {"id in", items.where(FieldPath::documentId(), Op::In, Value::array({"a", "f"}))},
  };
  for (const auto& [name, q] : queries) {
    const QuerySnapshot server = await(q.get(Source::Server));
    std::vector<Document> docs;
    // apply() is given all six documents for every query, so it has to do the filtering, sorting
    // and cutting itself.
    for (const auto& d : all.documents())
      docs.push_back(*d.document());
    QStringList local;
    for (const Document& d : q.coreQuery().apply(docs))
      local << d.key().id();
    // The query's name is the only hint in the output as to which entry of the table failed.
    EXPECT_EQ(ids(server), local) << name;
    EXPECT_FALSE(server.metadata().isFromCache()) << name;
  }
  // Fixed answers for two entries, since the comparison above would also pass if both sides were
  // wrong in the same way. The two highest n are 5 and 8, returned in ascending order as e, f. The
  // cursor (1002, "b") drops a and b but keeps c, which has the same time and a later id.
  EXPECT_EQ(ids(await(items.orderBy("n").limitToLast(2).get(Source::Server))), QStringList({"e", "f"}));
  EXPECT_EQ(
      ids(await(
          items.orderBy("at").orderBy(FieldPath::documentId()).startAfter({Timestamp(1002, 0), "b"}).get())),
      QStringList({"c", "d", "e", "f"}));

  // The same queries live: the first snapshot holds the same documents.
  for (const auto& [name, q] : queries) {
    // Only the first snapshot is kept; later ones must not overwrite what is being checked.
    std::optional<QuerySnapshot> first;
    auto reg = q.addSnapshotListener([&](const QuerySnapshot& s, const FirestoreException* e) {
      // The message is streamed only when the assertion fails, so e->what() is not reached while e
      // is null. The assertion returns from the callback, not from the test.
      ASSERT_EQ(e, nullptr) << name << ": " << e->what();
      if (!first)
        first = s;
    });
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); })) << name;
    EXPECT_EQ(ids(*first), ids(await(q.get(Source::Server)))) << name;
  }
}

TEST_F(EmulatorTest, LiveQueryReportsAddedModifiedRemovedAndServerTimestampNullThenSet) {
  auto writer = client();
  auto reader = client();
  std::vector<QuerySnapshot> snaps;
  // Including metadata changes is needed because the waits below depend on snapshots in which only
  // the from-cache or pending-write flag has changed.
  auto reg = reader->collection("fsmsgs").orderBy("order").addSnapshotListener(
      MetadataChanges::Include, [&](const QuerySnapshot& s, const FirestoreException* e) {
        ASSERT_EQ(e, nullptr);
        snaps.push_back(s);
      });
  // The server's answer for the empty collection must be in before anything is written, so that
  // the first document arrives as a change to a settled result.
  ASSERT_TRUE(waitUntil([&] { return !snaps.empty() && !snaps.back().metadata().isFromCache(); }));

  await(writer->document("fsmsgs/one").set({{"order", 1}}));
  ASSERT_TRUE(waitUntil([&] { return snaps.back().size() == 1; }));
  EXPECT_EQ(snaps.back().docChanges().at(0).type(), DocumentChange::Type::Added);

  // A local write with a server timestamp: null at once, then set by the server.
  reader->document("fsmsgs/two").set({{"order", 2}, {"at", FieldValue::serverTimestamp()}});
  ASSERT_TRUE(waitUntil([&] { return snaps.back().size() == 2; }));
  // Remembers where the two-document result was seen, so that the loop below can go over every
  // snapshot from there on, not just the last.
  const size_t firstWithTwo = snaps.size() - 1;
  EXPECT_TRUE(snaps.back().metadata().hasPendingWrites());
  // The field is present and holds a null value; a missing field would give an empty optional and
  // fail here.
  EXPECT_EQ(snaps.back().documents()[1].get("at"), Value());
  ASSERT_TRUE(waitUntil([&] { return !snaps.back().metadata().hasPendingWrites(); }));
  // Whether the commit's answer or the listen's copy comes first, the written document never leaves the
  // result, and it only counts as confirmed with the server's timestamp in it.
  for (size_t i = firstWithTwo; i < snaps.size(); ++i) {
    ASSERT_EQ(ids(snaps[i]), QStringList({"one", "two"})) << "snapshot " << i;
    const std::optional<Value> at = snaps[i].documents()[1].get("at");
    ASSERT_TRUE(at.has_value()) << "snapshot " << i;
    // A pending snapshot may still show null, but once the flag is cleared the value has to be a
    // real timestamp.
    if (!snaps[i].metadata().hasPendingWrites()) {
      EXPECT_EQ(at->type(), Value::Type::Timestamp) << "snapshot " << i;
    }
  }

  // Raising order from 1 to 3 puts "one" behind "two", whose order is 2. The move is reported as a
  // single Modified change from index 0 to index 1, not as a removal and an addition.
  await(writer->document("fsmsgs/one").update({{"order", 3}}));
  ASSERT_TRUE(waitUntil([&] { return ids(snaps.back()) == QStringList({"two", "one"}); }));
  auto changes = snaps.back().docChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].type(), DocumentChange::Type::Modified);
  EXPECT_EQ(changes[0].oldIndex(), 0);
  EXPECT_EQ(changes[0].newIndex(), 1);

  await(writer->document("fsmsgs/two").remove());
  ASSERT_TRUE(waitUntil([&] { return snaps.back().size() == 1; }));
  changes = snaps.back().docChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].type(), DocumentChange::Type::Removed);
}

// The reference is taken by value because the coroutine suspends at co_await, when a caller's
// temporary could be gone. The read goes through the transaction and comes before the write, which
// ties the new value to the one that was read. The field n must already exist, since the optional
// is dereferenced unchecked.
QCoro::Task<void> incrementIn(Transaction& t, DocumentReference ref) {
  const DocumentSnapshot snap = co_await t.get(ref);
  t.update(ref, {{"n", snap.get("n")->toInteger() + 1}});
}

// Two clients run four increments each on one document. If two transactions both read 0 and both
// committed 1, an increment would be lost and the total would stay below 8.
TEST_F(EmulatorTest, ConcurrentTransactionalIncrementsGiveTheExactCount) {
  auto a = client();
  auto b = client();
  await(a->document("fscounters/c").set({{"n", 0}}));
  constexpr int kRuns = 8;
  std::vector<std::shared_ptr<larkspan::testing::Pending<void>>> runs;
  for (int i = 0; i < kRuns; ++i) {
    auto& db = i % 2 ? a : b;
    const DocumentReference ref = db->document("fscounters/c");
    runs.push_back(start(db->runTransaction([ref](Transaction& t) { return incrementIn(t, ref); }, 10)));
  }
  // A run counts as done when it failed as well, so the errors are looked at afterwards.
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(runs.begin(), runs.end(), [](auto& r) { return r->done; }); }, 120000));
  for (auto& run : runs) {
    if (!run->error)
      continue;
    try {
      // Rethrowing is the way to get at the message inside an exception_ptr. ADD_FAILURE does not
      // stop the loop, so every failed run is reported.
      std::rethrow_exception(run->error);
    } catch (const std::exception& x) {
      ADD_FAILURE() << x.what();
    }
  }
  EXPECT_EQ(await(a->document("fscounters/c").get(Source::Server)).get("n"), Value(kRuns));
}

TEST_F(EmulatorTest, RulesRefusingAListenReachTheListenerAsPermissionDenied) {
  // The empty token replaces the default administrator token, so the backend's rules apply to this
  // client.
  auto signedOut = client(false, QString());
  std::optional<Code> error;
  int snapshots = 0;
  auto reg = signedOut->collection("users").addSnapshotListener(
      [&](const QuerySnapshot&, const FirestoreException* e) {
        if (e) {
          error = e->firestoreCode();
        } else {
          ++snapshots;
        }
      });
  ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, Code::PermissionDenied);
  // No snapshot may come before the refusal, not even an empty one, as a listener could take that
  // for an empty collection.
  EXPECT_EQ(snapshots, 0);
  try {
    // Awaiting a refused write throws, so the line after it is reached only if the rules let the
    // write through.
    await(signedOut->document("users/x").set({{"v", 1}}));
    ADD_FAILURE() << "write was accepted";
  } catch (const FirestoreException& e) {
    EXPECT_EQ(e.firestoreCode(), Code::PermissionDenied);
  }
}

TEST_F(EmulatorTest, OfflineStartServesKnownDocumentFromCacheAndMissingOneOnlyFromTheServer) {
  {
    // The inner scope releases this client before the next one opens the same cache folder; the
    // read leaves the document known to the cache.
    auto first = client(true);
    await(first->document("fsusers/known").set({{"name", "K"}}));
    await(first->document("fsusers/known").get());
  }
  auto db = client(true);
  std::vector<DocumentSnapshot> known, missing;
  auto r1 = db->document("fsusers/known")
                .addSnapshotListener(
                    MetadataChanges::Include,
                    [&](const DocumentSnapshot& s, const FirestoreException*) { known.push_back(s); });
  auto r2 = db->document("fsusers/new")
                .addSnapshotListener(
                    MetadataChanges::Include,
                    [&](const DocumentSnapshot& s, const FirestoreException*) { missing.push_back(s); });
  // Both first answers are needed before front() may be called. The known document is shown from
  // the cache at once, while for the unknown one the first answer must already be the server's:
  // absence from the cache does not prove that a document does not exist.
  ASSERT_TRUE(waitUntil([&] { return !known.empty() && !missing.empty(); }));
  EXPECT_TRUE(known.front().exists());
  EXPECT_TRUE(known.front().metadata().isFromCache());
  EXPECT_FALSE(missing.front().exists());
  EXPECT_FALSE(missing.front().metadata().isFromCache());
  ASSERT_TRUE(waitUntil([&] { return !known.back().metadata().isFromCache(); }));

  db->disableNetwork();
  // With the network off, a get() without a source has to fall back to the cache instead of
  // failing or waiting.
  const DocumentSnapshot cached = await(db->document("fsusers/known").get());
  EXPECT_TRUE(cached.metadata().isFromCache());
  EXPECT_EQ(cached.get("name"), Value("K"));
}

TEST_F(EmulatorTest, WriteMadeOfflineIsDeliveredAfterReconnecting) {
  auto db = client(true);
  auto other = client();
  db->disableNetwork();
  // Started, not awaited: the task finishes only with the server's answer, so awaiting it here
  // would run into the time limit.
  auto write = start(db->document("fsnotes/n").set({{"v", 1}}));
  const DocumentSnapshot local = await(db->document("fsnotes/n").get(Source::Cache));
  EXPECT_TRUE(local.metadata().hasPendingWrites());
  // A second client asks the server directly, which shows that the write is so far visible only to
  // the client that made it.
  EXPECT_FALSE(await(other->document("fsnotes/n").get(Source::Server)).exists());
  EXPECT_FALSE(write->done);
  db->enableNetwork();
  ASSERT_TRUE(waitUntil([&] { return write->done; }));
  EXPECT_FALSE(write->error);
  EXPECT_EQ(await(other->document("fsnotes/n").get(Source::Server)).get("v"), Value(1));
}

// A write made only of transforms changes those fields and leaves the rest of the document alone, sent at
// once or after a restart from the cache's write queue.
TEST_F(EmulatorTest, TransformOnlyWritesKeepTheOtherFields) {
  auto other = client();
  // Counts on across both loops, so each pair of case and mode works on a document of its own.
  int i = 0;
  for (const testing::TransformOnlyWrite& c : testing::transformOnlyWrites()) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (restart ? ", sent after a restart" : ", sent at once"));
      DocumentReference doc = other->document(QStringLiteral("fsmask/d%1").arg(i++));
      await(doc.set(testing::kTransformBase));
      if (restart) {
        QTemporaryDir cache;
        {
          auto db = client(true, QStringLiteral("owner"), cache.path());
          // With the network off the write can go no further than the queue, and the check for one
          // batch confirms it is there before the client is closed.
          db->disableNetwork();
          auto pending = start(c.write(db->document(doc.path())));
          ASSERT_EQ(db->syncEngine().localStore().pendingBatches().size(), 1u);
        }
        // This client makes no write itself; whatever reaches the server comes from the queue it
        // finds in the folder.
        auto db = client(true, QStringLiteral("owner"), cache.path());
        ASSERT_TRUE(drained(*db));
      } else {
        auto db = client();
        await(c.write(db->document(doc.path())));
      }
      const MapValue stored = testing::withoutServerTime(await(doc.get(Source::Server)).data());
      // Compared as text so that a failure prints both documents in readable form.
      EXPECT_EQ(Value(stored).debugString().toStdString(), Value(c.expected).debugString().toStdString());
    }
  }
}

// A commit already on its way is not sent a second time when the network is switched off and on, or when the
// token changes, before its answer came: the increment counts once, every time.
TEST_F(EmulatorTest, CommitInFlightIsNotSentTwice) {
  auto other = client();
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (const bool newToken : {false, true}) {
      SCOPED_TRACE(std::to_string(attempt) + (newToken ? " new token" : " network off and on"));
      DocumentReference counter =
          other->document(QStringLiteral("fscount/c%1%2").arg(attempt).arg(newToken ? "t" : "n"));
      await(counter.set({{"n", 0}}));
      // Built by hand instead of through client(), because the test needs to reach the credentials
      // object after the client has taken it over.
      Settings settings;
      settings.host = QStringLiteral("127.0.0.1:%1").arg(backend.port("firestore"));
      settings.sslEnabled = false;
      settings.persistenceEnabled = false;
      auto credentials =
          std::make_unique<StaticCredentialsProvider>(QStringLiteral("tester"), QStringLiteral("owner"));
      // Taken before the move. Moving a unique_ptr passes on the pointer and leaves the object in
      // place, so the reference stays valid while the client owns the credentials.
      StaticCredentialsProvider& tokens = *credentials;
      auto db = Firestore::create(DatabaseId{backend.projectId(), QStringLiteral("(default)")}, settings,
                                  std::move(credentials));
      // An increment shows a repeated commit where a plain set would hide it: sent twice, the
      // counter would read 2.
      auto write = start(db->document(counter.path()).update({{"n", FieldValue::increment(1LL)}}));
      QCoreApplication::processEvents();  // the commit leaves
      if (newToken) {
        // User and token are the same as before, so the queued write still belongs to the current
        // user; only the change notice is being tested.
        tokens.setUser(QStringLiteral("tester"), QStringLiteral("owner"));
      } else {
        db->disableNetwork();
        db->enableNetwork();
      }
      ASSERT_TRUE(waitUntil([&] { return write->done; }));
      EXPECT_FALSE(write->error);
      ASSERT_TRUE(drained(*db));
      EXPECT_EQ(await(counter.get(Source::Server)).get("n")->toInteger(), 1);
    }
  }
}

// A crash while a commit is in flight sends it again on the next start (at least once). Every idempotent
// write the product makes leaves the same document when applied twice. The crash is the cache as it was on
// disk with the batch still queued: one copy is sent and acknowledged, then the copy "from before the crash"
// resends it.
TEST_F(EmulatorTest, IdempotentWritesResentAfterACrashLeaveTheSameDocument) {
  // Holds a function, not a ready task, so the write is made on whichever client's document it is
  // given.
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>(DocumentReference)> write;
  };
  // Increment is not in the list: applied twice it gives a different document, so it cannot pass
  // this test.
  const std::vector<Case> cases = {
      {"set",
       [](DocumentReference d) {
         return d.set({{"v", 2}, {"keep", "set"}});
       }},
      {"update",
       [](DocumentReference d) {
         return d.update({{"v", 3}});
       }},
      {"delete", [](DocumentReference d) { return d.remove(); }},
      {"server time",
       [](DocumentReference d) {
         return d.update({{"at", FieldValue::serverTimestamp()}});
       }},
      {"array union",
       [](DocumentReference d) {
         return d.update({{"tags", FieldValue::arrayUnion({"b"})}});
       }},
      {"array remove",
       [](DocumentReference d) {
         return d.update({{"tags", FieldValue::arrayRemove({"a"})}});
       }},
  };
  auto other = client();
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentReference doc = other->document(QStringLiteral("fscrash/d%1").arg(i++));
    // The starting document gives each case something to act on, such as the tag "a" for the array
    // removal, and the field "keep" shows whether untouched fields survive.
    await(doc.set({{"v", 1}, {"keep", "k"}, {"tags", Value::array({"a"})}}));
    QTemporaryDir cache, beforeCrash;
    {
      auto db = client(true, QStringLiteral("owner"), cache.path());
      db->disableNetwork();
      auto pending = start(c.write(db->document(doc.path())));
      ASSERT_EQ(db->syncEngine().localStore().pendingBatches().size(), 1u);
    }
    // The copy has to be taken here: after the first client has closed its files, and before the
    // next one empties the queue.
    std::filesystem::copy(cache.path().toStdString(), beforeCrash.path().toStdString(),
                          std::filesystem::copy_options::recursive);
    {
      auto db = client(true, QStringLiteral("owner"), cache.path());
      ASSERT_TRUE(drained(*db));
    }
    const DocumentSnapshot once = await(doc.get(Source::Server));
    {
      // This folder still holds the batch that has already been acknowledged, so the same write
      // goes out a second time.
      auto db = client(true, QStringLiteral("owner"), beforeCrash.path());
      ASSERT_TRUE(drained(*db));
    }
    const DocumentSnapshot twice = await(doc.get(Source::Server));
    ASSERT_EQ(once.exists(), twice.exists());
    // After the delete case neither document exists, and two empty maps are compared instead of
    // asking a missing document for its data.
    MapValue a = once.exists() ? once.data() : MapValue{};
    MapValue b = twice.exists() ? twice.data() : MapValue{};
    if (a.count("at")) {
      // The server time is the time of the second commit: later, and still a time.
      ASSERT_EQ(b.at("at").type(), Value::Type::Timestamp);
      EXPECT_LE(a.at("at").toTimestamp(), b.at("at").toTimestamp());
      // Two commits have different server times, so the field is taken out before the rest is
      // compared.
      a.erase("at");
      b.erase("at");
    }
    EXPECT_EQ(Value(a).debugString().toStdString(), Value(b).debugString().toStdString());
  }
}

// Times keep their microseconds through the converters, the server and back, and page exactly by cursor.
TEST_F(EmulatorTest, TimesKeepMicrosecondsThroughTheServerAndCursors) {
  auto db = client();
  const larkspan::DateTime first = larkspan::DateTime::fromMicrosSinceEpoch(1709622489120456);
  const CollectionReference times = db->collection("fstimes");
  // Three times one microsecond apart, ending in 456, 457 and 458. Cut to milliseconds they would
  // all be equal, and neither query below could tell t1 from its neighbours.
  for (int us = 0; us < 3; ++us) {
    const larkspan::DateTime at = larkspan::DateTime::fromMicrosSinceEpoch(first.microsSinceEpoch() + us);
    await(times.document(QStringLiteral("t%1").arg(us))
              .set({{"at", larkspan::NullableTimestampConverter::toJson(at)}}));
  }
  const DocumentSnapshot read = await(times.document("t1").get(Source::Server));
  const auto back = larkspan::NullableTimestampConverter::fromJson(*read.get("at"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->microsSinceEpoch(), first.microsSinceEpoch() + 1);
  // The cursor is made from the value read back, so it matches t1 only if no digit was lost on the
  // way there and back.
  const QuerySnapshot after =
      await(times.orderBy("at").startAfter({larkspan::NullableTimestampConverter::toJson(back)}).get());
  EXPECT_EQ(ids(after), QStringList({"t2"}));
  const QuerySnapshot exact =
      await(times.where("at", Query::Op::Equal, larkspan::NullableTimestampConverter::toJson(back)).get());
  EXPECT_EQ(ids(exact), QStringList({"t1"}));
}

}  // namespace
}  // namespace fb::firestore
