#include "platform/firebase/firestore/local/leveldb_persistence.h"
#include "platform/firebase/firestore/local/local_store.h"
#include "platform/firebase/firestore/local/memory_persistence.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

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
  EXPECT_EQ(p().targetCache().highestTargetId(), 2);
  p().targetCache().removeTarget(2);
  EXPECT_TRUE(p().targetCache().targetKeys(2).empty());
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

}  // namespace
}  // namespace fb::firestore
