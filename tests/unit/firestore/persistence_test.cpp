#include "platform/firebase/firestore/local/leveldb_persistence.h"
#include "platform/firebase/firestore/local/local_store.h"
#include "platform/firebase/firestore/local/memory_persistence.h"

#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

#include <set>

namespace fb::firestore {
namespace {

const DatabaseId kDb{QStringLiteral("proj"), QStringLiteral("(default)")};
DocumentKey key(const char* p) {
  return DocumentKey::fromPathString(QString::fromUtf8(p));
}

// The same contract for both kinds of persistence.
class PersistenceContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { open(); }
  void open() {
    persistence.reset();
    if (GetParam()) {
      persistence = std::make_unique<LevelDbPersistence>(dir.path(), kDb);
    } else if (!memory) {
      memory = std::make_unique<MemoryPersistence>();
    }
  }
  Persistence& p() {
    if (GetParam())
      return *persistence;
    return *memory;
  }

  QTemporaryDir dir;
  std::unique_ptr<LevelDbPersistence> persistence;
  std::unique_ptr<MemoryPersistence> memory;
};

TEST_P(PersistenceContract, DocumentsByKeyAndByCollection) {
  auto& docs = p().remoteDocuments();
  docs.add(Document::found(key("c/a"), Timestamp(1, 0), {{"n", 1}}));
  docs.add(Document::found(key("c/b"), Timestamp(2, 0), {{"n", 2}}));
  docs.add(Document::missing(key("c/gone"), Timestamp(3, 0)));
  docs.add(Document::found(key("c/a/sub/x"), Timestamp(1, 0), {}));
  docs.add(Document::found(key("cc/z"), Timestamp(1, 0), {}));
  Document committed = Document::found(key("d/e"), Timestamp(4, 0), {{"x", true}});
  committed.setCommittedMutations(true);
  docs.add(committed);

  EXPECT_EQ(docs.get(key("c/b")), Document::found(key("c/b"), Timestamp(2, 0), {{"n", 2}}));
  EXPECT_EQ(docs.get(key("c/gone"))->state(), Document::State::Missing);
  EXPECT_FALSE(docs.get(key("c/none")));
  EXPECT_TRUE(docs.get(key("d/e"))->hasCommittedMutations());
  QStringList ids;
  for (const Document& d : docs.collection(ResourcePath::fromString(QStringLiteral("c"))))
    ids << d.key().id();
  ids.sort();
  EXPECT_EQ(ids, QStringList({"a", "b", "gone"}));
  docs.remove(key("c/a"));
  EXPECT_FALSE(docs.get(key("c/a")));
}

// A collection read whole is kept; later writes must show in reads by key and by collection, in key order.
TEST_P(PersistenceContract, WritesAfterAWholeCollectionReadShowInTheNextReads) {
  auto& docs = p().remoteDocuments();
  const ResourcePath c = ResourcePath::fromString(QStringLiteral("c"));
  for (const char* id : {"c/b", "c/d", "c/f", "c/h"})
    docs.add(Document::found(key(id), Timestamp(1, 0), {{"v", 1}}));
  ASSERT_EQ(docs.collection(c).size(), 4u);

  docs.add(Document::found(key("c/a"), Timestamp(2, 0), {{"v", 2}}));  // before every one
  docs.add(Document::found(key("c/e"), Timestamp(2, 0), {{"v", 2}}));  // between two
  docs.add(Document::found(key("c/z"), Timestamp(2, 0), {{"v", 2}}));  // after every one
  docs.add(Document::found(key("c/d"), Timestamp(3, 0), {{"v", 3}}));  // replaced
  docs.remove(key("c/f"));
  docs.remove(key("c/never"));
  docs.add(Document::found(key("c/h"), Timestamp(3, 0), {{"v", 3}}));
  docs.remove(key("c/h"));  // replaced, then removed
  docs.add(Document::found(key("c/a/sub/x"), Timestamp(2, 0), {}));

  EXPECT_EQ(docs.get(key("c/d")), Document::found(key("c/d"), Timestamp(3, 0), {{"v", 3}}));
  EXPECT_EQ(docs.get(key("c/b")), Document::found(key("c/b"), Timestamp(1, 0), {{"v", 1}}));
  EXPECT_FALSE(docs.get(key("c/f")));
  EXPECT_FALSE(docs.get(key("c/h")));
  for (int round = 0; round < 2; ++round) {  // merged once, then read as merged
    SCOPED_TRACE(round);
    QStringList ids;
    QList<int64_t> values;
    for (const Document& d : docs.collection(c)) {
      ids << d.key().id();
      values << d.field(FieldPath::fromDotted(QStringLiteral("v")))->toInteger();
    }
    if (GetParam()) {
      EXPECT_EQ(ids, QStringList({"a", "b", "d", "e", "z"}));  // the cache keeps key order
    } else {
      ids.sort();
      EXPECT_EQ(ids, QStringList({"a", "b", "d", "e", "z"}));
    }
    EXPECT_EQ(values.size(), 5);
  }
  docs.add(Document::found(key("c/c"), Timestamp(4, 0), {{"v", 4}}));
  EXPECT_EQ(docs.collection(c).size(), 6u);
}

TEST_P(PersistenceContract, MutationQueueAndTargetsSurviveReopening) {
  const Mutation m = Mutation::set(
      key("c/a"), {{"n", 1}}, {{FieldPath(QStringList{"t"}), FieldTransform::Kind::ServerTimestamp, {}}});
  p().mutationQueue().addBatch({1, Timestamp(9, 0), {m}});
  p().mutationQueue().addBatch({2, Timestamp(9, 1), {Mutation::remove(key("c/b"))}});
  p().mutationQueue().removeBatch(1);
  const core::Query q(ResourcePath::fromString(QStringLiteral("c")));
  p().targetCache().saveTarget({2, q, "resume", Timestamp(5, 0), true});
  p().targetCache().addTargetKeys(2, {key("c/a"), key("c/b")});
  p().targetCache().removeTargetKeys(2, {key("c/b")});

  open();
  const auto batches = p().mutationQueue().allBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].batchId, 2);
  EXPECT_EQ(batches[0].mutations[0], Mutation::remove(key("c/b")));
  EXPECT_EQ(p().mutationQueue().highestBatchId(), 2);
  const auto target = p().targetCache().targetForQuery(q);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->resumeToken, QByteArray("resume"));
  EXPECT_TRUE(target->current);
  EXPECT_EQ(p().targetCache().targetKeys(2), DocumentKeySet({key("c/a")}));
  EXPECT_TRUE(p().targetCache().containsKey(2, key("c/a")));
  EXPECT_FALSE(p().targetCache().containsKey(2, key("c/b")));
  EXPECT_FALSE(p().targetCache().containsKey(4, key("c/a")));
  EXPECT_EQ(p().targetCache().highestTargetId(), 2);
  p().targetCache().removeTarget(2);
  EXPECT_TRUE(p().targetCache().targetKeys(2).empty());
  EXPECT_FALSE(p().targetCache().containsKey(2, key("c/a")));
}

TEST_P(PersistenceContract, LocalViewIsServerStatePlusPendingWritesInOrder) {
  LocalStore store(p());
  p().remoteDocuments().add(Document::found(key("c/a"), Timestamp(1, 0), {{"n", 1}, {"keep", true}}));
  const auto patch = [](int n) {
    return Mutation::patch(key("c/a"), {{"n", n}}, {FieldPath(QStringList{"n"})}, {},
                           Precondition::mustExist(true));
  };
  const MutationBatch first = store.writeLocally({patch(2)}, Timestamp(2, 0));
  const MutationBatch second = store.writeLocally({patch(3)}, Timestamp(3, 0));
  EXPECT_EQ(*store.localDocument(key("c/a")).field(FieldPath(QStringList{"n"})), Value(3));
  // Rejecting the older write replays the newer one on the server state.
  store.rejectBatch(first.batchId);
  Document local = store.localDocument(key("c/a"));
  EXPECT_EQ(Value(local.data()), Value(MapValue{{"n", 3}, {"keep", true}}));
  EXPECT_TRUE(local.hasLocalMutations());
  store.acknowledgeBatch(second.batchId, {MutationResult{Timestamp(4, 0), {}}});
  local = store.localDocument(key("c/a"));
  EXPECT_FALSE(local.hasLocalMutations());
  EXPECT_TRUE(local.hasPendingWrites());  // until the listen stream confirms version 4
  store.applyServerDocuments({Document::found(key("c/a"), Timestamp(4, 0), {{"n", 3}, {"keep", true}})});
  EXPECT_FALSE(store.localDocument(key("c/a")).hasPendingWrites());
  // An older server state never replaces a newer one.
  store.applyServerDocuments({Document::found(key("c/a"), Timestamp(3, 0), {{"n", 0}})});
  EXPECT_EQ(*store.localDocument(key("c/a")).field(FieldPath(QStringList{"n"})), Value(3));
}

TEST_P(PersistenceContract, AcknowledgementAfterTheListenStreamAlreadyBroughtTheWrite) {
  LocalStore store(p());
  const MutationBatch batch = store.writeLocally({Mutation::set(key("c/a"), {{"n", 1}})}, Timestamp(2, 0));
  // The stream is often faster than the commit's answer: the written state arrives first.
  store.applyServerDocuments({Document::found(key("c/a"), Timestamp(4, 0), {{"n", 1}})});
  EXPECT_TRUE(store.localDocument(key("c/a")).hasPendingWrites());
  store.acknowledgeBatch(batch.batchId, {MutationResult{Timestamp(4, 0), {}}});
  EXPECT_FALSE(store.localDocument(key("c/a")).hasPendingWrites());  // nothing more will come to confirm it
}

INSTANTIATE_TEST_SUITE_P(Kinds, PersistenceContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LevelDb" : "Memory"; });

TEST(LevelDbPersistence, CorruptEntriesAreDroppedNeverServed) {
  QTemporaryDir dir;
  LevelDbPersistence p(dir.path(), kDb);
  p.remoteDocuments().add(Document::found(key("c/good"), Timestamp(1, 0), {{"ok", true}}));
  p.putRawDocumentForTest(key("c/bad"), QByteArray("\x01\x01garbage"));
  p.putRawDocumentForTest(key("c/worse"), QByteArray());
  const auto docs = p.remoteDocuments().collection(ResourcePath::fromString(QStringLiteral("c")));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].key(), key("c/good"));
  EXPECT_FALSE(p.remoteDocuments().get(key("c/bad")));
  p.putRawDocumentForTest(key("c/bad2"), QByteArray("\x01\x01\x00"));
  EXPECT_FALSE(p.remoteDocuments().get(key("c/bad2")));
  EXPECT_EQ(p.remoteDocuments().collection(ResourcePath::fromString(QStringLiteral("c"))).size(), 1u);
}

// A large collection is read from LevelDB on a second thread: at every size around where that starts, the
// documents come whole and in key order, subcollections stay out, and corrupt entries are dropped wherever
// they fall.
TEST(LevelDbPersistence, CollectionReadsOfEverySizeKeepOrderAndDropCorruptEntries) {
  for (const int n : {0, 1, 511, 512, 513, 1025, 3000}) {
    SCOPED_TRACE(n);
    QTemporaryDir dir;
    auto id = [](int i) {
      return DocumentKey::fromPathString(QStringLiteral("c/d%1").arg(i, 5, 10, QChar('0')));
    };
    std::set<int> corrupt;
    {
      LevelDbPersistence p(dir.path(), kDb);
      p.runInBatch([&] {
        for (int i = 0; i < n; ++i) {
          p.remoteDocuments().add(Document::found(id(i), Timestamp(1, i), {{"i", i}}));
          if (i % 100 == 7)  // sorts right after its parent, inside the collection's range
            p.remoteDocuments().add(Document::found(
                DocumentKey(id(i).path().child(ResourcePath::fromString(QStringLiteral("sub/x")))),
                Timestamp(1, 0), {{"sub", true}}));
        }
      });
      for (const int i : {3, 600, 900, n - 2}) {
        if (i >= 0 && i < n)
          corrupt.insert(i);
      }
      for (const int i : corrupt)
        p.putRawDocumentForTest(id(i), QByteArray("\x01\x01garbage"));
    }
    for (int pass = 0; pass < 2; ++pass) {  // the second open shows the corrupt entries are gone
      LevelDbPersistence p(dir.path(), kDb);
      const auto docs = p.remoteDocuments().collection(ResourcePath::fromString(QStringLiteral("c")));
      ASSERT_EQ(docs.size(), static_cast<size_t>(n) - corrupt.size());
      size_t at = 0;
      for (int i = 0; i < n; ++i) {
        if (corrupt.count(i))
          continue;
        ASSERT_EQ(docs[at].key(), id(i));
        EXPECT_EQ(docs[at].version(), Timestamp(1, i));
        EXPECT_EQ(docs[at].data(), (MapValue{{"i", i}}));
        ++at;
      }
      for (const int i : corrupt)
        EXPECT_FALSE(p.remoteDocuments().get(id(i)));
    }
  }
}

// Fields read from the cache are decoded when first read, which may be after the cache is closed.
TEST(LevelDbPersistence, DocumentsReadFromTheCacheOutliveIt) {
  QTemporaryDir dir;
  const MapValue data{{"text", "hi"},
                      {"at", Timestamp(1700000000, 123456000)},
                      {"ref", Value::reference(kDb, key("users/u1"))},
                      {"nested", MapValue{{"list", Value::array({1, "two"})}}}};
  {
    LevelDbPersistence(dir.path(), kDb)
        .remoteDocuments()
        .add(Document::found(key("c/a"), Timestamp(5, 0), data));
  }
  std::vector<Document> docs;
  std::optional<Document> one;
  {
    LevelDbPersistence p(dir.path(), kDb);
    one = p.remoteDocuments().get(key("c/a"));
    docs = p.remoteDocuments().collection(ResourcePath::fromString(QStringLiteral("c")));
  }
  ASSERT_TRUE(one);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(one->data(), data);
  EXPECT_EQ(docs[0], Document::found(key("c/a"), Timestamp(5, 0), data));
  EXPECT_EQ(docs[0], *one);
}

// A disk that goes wrong on request: manifests that read back as garbage, or a log that takes a number of
// records and then nothing more, as when the process dies mid-way.
class FaultyDisk final : public leveldb::EnvWrapper {
 public:
  FaultyDisk() : EnvWrapper(leveldb::Env::Default()) {}
  bool manifestsUnreadable = false;
  int logRecordsLeft = -1;  // -1: no limit

  leveldb::Status NewSequentialFile(const std::string& f, leveldb::SequentialFile** r) override {
    if (manifestsUnreadable && f.find("MANIFEST") != std::string::npos)
      return leveldb::Status::Corruption(f, "unreadable");
    return target()->NewSequentialFile(f, r);
  }
  leveldb::Status NewWritableFile(const std::string& f, leveldb::WritableFile** r) override {
    return wrap(f, target()->NewWritableFile(f, r), r);
  }
  leveldb::Status NewAppendableFile(const std::string& f, leveldb::WritableFile** r) override {
    return wrap(f, target()->NewAppendableFile(f, r), r);
  }

 private:
  class Log final : public leveldb::WritableFile {
   public:
    Log(leveldb::WritableFile* file, FaultyDisk& disk) : file_(file), disk_(disk) {}
    leveldb::Status Append(const leveldb::Slice& data) override {
      if (disk_.logRecordsLeft == 0)
        return leveldb::Status::IOError("the process died");
      return file_->Append(data);
    }
    // LevelDB flushes the log once per record it wrote.
    leveldb::Status Flush() override {
      if (disk_.logRecordsLeft > 0)
        --disk_.logRecordsLeft;
      return file_->Flush();
    }
    leveldb::Status Close() override { return file_->Close(); }
    leveldb::Status Sync() override { return file_->Sync(); }

   private:
    std::unique_ptr<leveldb::WritableFile> file_;
    FaultyDisk& disk_;
  };
  leveldb::Status wrap(const std::string& f, leveldb::Status made, leveldb::WritableFile** r) {
    if (made.ok() && f.ends_with(".log"))
      *r = new Log(*r, *this);  // LevelDB owns its files
    return made;
  }
};

// The acknowledgement of a batch (its documents and its removal from the queue) survives a crash whole or not
// at all: half of it would resend a batch the server already applied.
TEST(LevelDbPersistence, AcknowledgementIsAllOrNothingAcrossACrash) {
  QTemporaryDir dir;
  FaultyDisk disk;
  {
    LevelDbPersistence p(dir.path(), kDb, &disk);
    LocalStore store(p);
    const MutationBatch batch = store.writeLocally(
        {Mutation::set(key("c/a"), {{"n", 1}}), Mutation::set(key("c/b"), {{"n", 2}})}, Timestamp(2, 0));
    disk.logRecordsLeft = 1;  // the process dies after the first record of the acknowledgement
    try {
      store.acknowledgeBatch(batch.batchId,
                             {MutationResult{Timestamp(5, 0), {}}, MutationResult{Timestamp(5, 0), {}}});
    } catch (const FirestoreException&) {
      // what a crash would not have reported either
    }
  }
  LevelDbPersistence reopened(dir.path(), kDb);
  const bool batchLeft = !reopened.mutationQueue().allBatches().empty();
  const bool documentsStored = reopened.remoteDocuments().get(key("c/a")).has_value();
  EXPECT_NE(batchLeft, documentsStored) << "batch left: " << batchLeft << ", documents: " << documentsStored;
  EXPECT_EQ(documentsStored, reopened.remoteDocuments().get(key("c/b")).has_value());
}

// A remote event (its documents, the target's keys and its resume token) is stored whole or not at all: a
// resume token kept without its documents would make the next listen skip them for good.
TEST(LevelDbPersistence, RemoteEventIsAllOrNothingAcrossACrash) {
  QTemporaryDir dir;
  FaultyDisk disk;
  const core::Query query(ResourcePath::fromString(QStringLiteral("c")));
  TargetId targetId = 0;
  {
    LevelDbPersistence p(dir.path(), kDb, &disk);
    LocalStore store(p);
    TargetData target = store.allocateTarget(query);
    targetId = target.targetId;
    RemoteEvent event;
    event.snapshotVersion = Timestamp(7, 0);
    event.documentUpdates.emplace(key("c/a"), Document::found(key("c/a"), Timestamp(6, 0), {{"n", 1}}));
    event.documentUpdates.emplace(key("c/b"), Document::found(key("c/b"), Timestamp(6, 0), {{"n", 2}}));
    TargetChange change;
    change.current = true;
    change.resumeToken = "token-7";
    change.addedDocuments = {key("c/a"), key("c/b")};
    event.targetChanges.emplace(targetId, change);
    target.resumeToken = "token-7";
    target.current = true;
    target.snapshotVersion = event.snapshotVersion;
    disk.logRecordsLeft = 1;  // the process dies after the first record of the event
    try {
      store.applyRemoteEvent(event, {target});
    } catch (const FirestoreException&) {
      // what a crash would not have reported either
    }
  }
  LevelDbPersistence reopened(dir.path(), kDb);
  const auto target = reopened.targetCache().targetForQuery(query);
  ASSERT_TRUE(target);
  const bool tokenStored = !target->resumeToken.isEmpty();
  const std::vector<bool> stored = {
      tokenStored,
      target->current,
      reopened.remoteDocuments().get(key("c/a")).has_value(),
      reopened.remoteDocuments().get(key("c/b")).has_value(),
      reopened.targetCache().containsKey(targetId, key("c/a")),
      reopened.targetCache().containsKey(targetId, key("c/b")),
  };
  EXPECT_EQ(stored, std::vector<bool>(stored.size(), tokenStored));
}

// Point reads inside a batch see its writes; a failed batch leaves neither the disk nor the decoded copies
// changed.
TEST(LevelDbPersistence, BatchReadsItsOwnWritesAndAFailedOneChangesNothing) {
  QTemporaryDir dir;
  FaultyDisk disk;
  LevelDbPersistence p(dir.path(), kDb, &disk);
  const ResourcePath c = ResourcePath::fromString(QStringLiteral("c"));
  p.remoteDocuments().add(Document::found(key("c/a"), Timestamp(1, 0), {{"n", 1}}));
  ASSERT_EQ(p.remoteDocuments().collection(c).size(), 1u);  // now kept decoded
  p.runInBatch([&] {
    p.remoteDocuments().add(Document::found(key("c/a"), Timestamp(2, 0), {{"n", 2}}));
    p.remoteDocuments().add(Document::found(key("other/x"), Timestamp(2, 0), {{"n", 3}}));
    p.targetCache().addTargetKeys(2, {key("c/a")});
    EXPECT_EQ(p.remoteDocuments().get(key("c/a"))->version(), Timestamp(2, 0));
    EXPECT_TRUE(p.remoteDocuments().get(key("other/x")));
    EXPECT_TRUE(p.targetCache().containsKey(2, key("c/a")));
  });
  disk.logRecordsLeft = 0;
  EXPECT_THROW(p.runInBatch([&] {
    p.remoteDocuments().add(Document::found(key("c/a"), Timestamp(3, 0), {{"n", 4}}));
    p.remoteDocuments().remove(key("other/x"));
  }),
               FirestoreException);
  disk.logRecordsLeft = -1;
  EXPECT_EQ(p.remoteDocuments().get(key("c/a"))->version(), Timestamp(2, 0));
  EXPECT_TRUE(p.remoteDocuments().get(key("other/x")));
  const auto docs = p.remoteDocuments().collection(c);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].version(), Timestamp(2, 0));
}

// A cache whose pending writes cannot be read, or that cannot be opened even after a repair, keeps them on
// disk: they may be the user's only copy.
TEST(LevelDbPersistence, DamagedCacheNeverLosesItsPendingWrites) {
  QTemporaryDir dir;
  {
    LevelDbPersistence p(dir.path(), kDb);
    LocalStore(p).writeLocally({Mutation::set(key("c/a"), {{"n", 1}})}, Timestamp(2, 0));
  }
  {
    // An entry of the queue that does not decode (a newer format, a bad sector) stays where it is.
    leveldb::DB* raw = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(leveldb::Options(), dir.path().toStdString(), &raw).ok());
    std::string id(4, '\0');
    qToBigEndian<quint32>(7, id.data());
    ASSERT_TRUE(raw->Put(leveldb::WriteOptions(), "m|" + id, "not a batch").ok());
    delete raw;
  }
  FaultyDisk disk;
  disk.manifestsUnreadable = true;
  try {
    LevelDbPersistence damaged(dir.path(), kDb, &disk);
    ADD_FAILURE() << "a cache that cannot be read opened";
  } catch (const FirestoreException& e) {
    EXPECT_EQ(e.firestoreCode(), Code::DataLoss);
    EXPECT_TRUE(e.message().contains(QStringLiteral("could not be repaired"))) << e.what();
  }
  for (int run = 0; run < 2; ++run) {
    LevelDbPersistence p(dir.path(), kDb);
    LocalStore store(p);
    ASSERT_EQ(store.pendingBatches().size(), 1u);
    EXPECT_EQ(store.pendingBatches()[0].mutations[0].key(), key("c/a"));
    EXPECT_GT(store.writeLocally({Mutation::remove(key("c/x"))}, Timestamp(3, 0)).batchId, 7);
    p.removeBatch(store.pendingBatches().back().batchId);
  }
  leveldb::DB* raw = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(leveldb::Options(), dir.path().toStdString(), &raw).ok());
  std::unique_ptr<leveldb::DB> db(raw);
  std::string id(4, '\0');
  qToBigEndian<quint32>(7, id.data());
  std::string kept;
  EXPECT_TRUE(db->Get(leveldb::ReadOptions(), "m|" + id, &kept).ok());
}

// The cache holds the user's documents: nobody else on the machine may read it, whatever the umask.
TEST(LevelDbPersistence, CacheIsOwnerOnly) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/proj/db/user");
  const mode_t saved = ::umask(022);
  {
    LevelDbPersistence p(folder, kDb);
    for (int i = 0; i < 200; ++i)
      p.remoteDocuments().add(Document::found(key("c/a"), Timestamp(1, i), {{"n", i}}));
  }
  LevelDbPersistence reopened(folder, kDb);
  ::umask(saved);
  for (const QString& f :
       {dir.path() + QStringLiteral("/proj"), dir.path() + QStringLiteral("/proj/db"), folder}) {
    EXPECT_EQ(QFileInfo(f).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFileDevice::Permissions())
        << f.toStdString();
  }
  int files = 0;
  for (QDirIterator it(folder, QDir::Files | QDir::Hidden); it.hasNext();) {
    const QString f = it.next();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
    ++files;
  }
  EXPECT_GE(files, 4);  // CURRENT, LOCK, LOG, MANIFEST, the log
}

}  // namespace
}  // namespace fb::firestore
