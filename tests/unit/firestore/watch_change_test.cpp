#include "platform/firebase/firestore/remote/watch_change.h"

#include <gtest/gtest.h>

namespace fb::firestore {
namespace {

DocumentKey key(int i) {
  return DocumentKey::fromPathString(QStringLiteral("c/d%1").arg(i, 5, 10, QChar('0')));
}

// What the client holds of one target, counting the keys it hands out whole.
class KnownTarget final : public TargetMetadataProvider {
 public:
  DocumentKeySet keys;
  mutable size_t keysCopied = 0;
  DocumentKeySet remoteKeysForTarget(TargetId) const override {
    keysCopied += keys.size();
    return keys;
  }
  bool targetContainsDocument(TargetId, const DocumentKey& k) const override { return keys.count(k) > 0; }
  bool isTargetActive(TargetId id) const override { return id == 2; }
};

// A resynchronisation that resends every document of a large target: each document is sorted into added,
// modified or removed by asking about that one key, never by copying the target's key set per document.
TEST(WatchChangeAggregator, ResyncOfALargeTargetCostsItsSizeNotItsSquare) {
  constexpr int kKnown = 4000;
  KnownTarget target;
  for (int i = 0; i < kKnown; ++i)
    target.keys.insert(key(i));
  WatchChangeAggregator aggregator(target);
  aggregator.handleTargetChange({WatchTargetChange::State::Reset, {2}, {}, {}, {}});
  for (int i = kKnown / 2; i < kKnown + kKnown / 2; ++i) {  // half known, half new; the first half is gone
    DocumentWatchChange change;
    change.updatedTargetIds = {2};
    change.key = key(i);
    change.document = Document::found(key(i), Timestamp(10, 0), {{"i", i}});
    aggregator.handleDocumentChange(change);
  }
  aggregator.handleTargetChange({WatchTargetChange::State::Current, {2}, QByteArray("t"), {}, {}});
  const RemoteEvent event = aggregator.createRemoteEvent(Timestamp(10, 0));

  const TargetChange& change = event.targetChanges.at(2);
  EXPECT_EQ(change.modifiedDocuments.size(), size_t{kKnown / 2});
  EXPECT_EQ(change.addedDocuments.size(), size_t{kKnown / 2});
  EXPECT_EQ(change.removedDocuments.size(), size_t{kKnown / 2});
  EXPECT_TRUE(change.removedDocuments.count(key(0)));
  EXPECT_TRUE(change.addedDocuments.count(key(kKnown)));
  EXPECT_TRUE(change.current);
  EXPECT_EQ(event.documentUpdates.size(), size_t{kKnown});
  EXPECT_LE(target.keysCopied, size_t{2 * kKnown});  // the reset's one look at the whole target
}

}  // namespace
}  // namespace fb::firestore
