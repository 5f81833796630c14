// The media repository on the in-memory document database: the media reader (unset times, unreadable
// documents), message media, gallery pages with equal times, the shared address lookups, discarding.
#include "features/chat/data/firebase_media_repository.h"
#include "platform/firebase/firestore/api/references.h"
#include "platform/firebase/firestore/model/timestamp.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;
using fb::firestore::testing::await;

// Writes documents straight to the fixture's server, reads them back through the repository and
// compares ids and order. Times are built in microseconds from one base, so documents can be
// placed within one millisecond, which a QDateTime cannot tell apart. media() builds the fields,
// put() stores them, firstOf() takes a value from a stream and await() the result of a task. The
// address lookup and the record of skipped documents are callbacks into the fixture, so a test can
// count, replace or inspect them.
constexpr qint64 kBase = 1'760'000'000'000'000;  // µs

// Without `micros` the createdAt field is absent altogether rather than null; this is how the
// tests make an unset time.
MapValue media(const QString& kind, const QString& status, std::optional<qint64> micros,
               const QString& messageId = "m1") {
  MapValue fields{{"messageId", messageId}, {"kind", kind}, {"status", status}, {"bytes", 10}};
  if (micros)
    fields["createdAt"] = Value(Timestamp::fromMicros(*micros));
  return fields;
}

QStringList idsOf(const std::vector<MediaItem>& items) {
  QStringList ids;
  for (const auto& item : items)
    ids << item.id;
  return ids;
}

// Waits for a value or an error and rethrows the error in the caller. If several values arrive
// before the wait ends, the latest one is returned. The callbacks write to locals by reference, so
// the subscription is declared after them and destroyed before them.
template <class T>
T firstOf(const state::Stream<T>& stream) {
  std::optional<T> value;
  std::exception_ptr error;
  auto subscription = stream.listen(
      {.onData = [&](T v) { value = std::move(v); }, .onError = [&](std::exception_ptr e) { error = e; }});
  fb::firestore::testing::waitUntil([&] { return value.has_value() || error; });
  if (error)
    std::rethrow_exception(error);
  return *value;
}

class MediaRepositoryTest : public fb::firestore::testing::ClientFixture {
 protected:
  void put(const QString& id, const MapValue& fields) {
    server.setDocument("circles/c1/media/" + id, fields);
  }

  std::vector<std::pair<QString, QString>> skipped;
  int lookups = 0;
  std::function<QCoro::Task<QString>(QString)> lookUp = [this](QString path) -> QCoro::Task<QString> {
    ++lookups;
    co_return "https://files/" + path;
  };
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  // Declared last because members are initialised in declaration order and this one needs `db`.
  // Its callback reads the member `lookUp` at each call, so a test may assign another function
  // after the repository is built.
  FirebaseMediaRepository repository{FirebaseMediaRepository::Setup{
      .firestore = db,
      .functions = nullptr,
      .lookUp = [this](QString path) { return lookUp(path); },
      .skipped = [this](QString path, QString why) { skipped.emplace_back(path, why); },
  }};
};

TEST_F(MediaRepositoryTest, MessageMediaLeavesOutUnsetTimesAndRecordsUnreadableDocuments) {
  put("a", media("image", "ready", kBase));
  put("b", media("video", "failed", kBase + 1));
  put("pending", media("image", "ready", std::nullopt));
  put("processing", media("image", "processing", kBase));  // a status this client does not know
  put("nokind",
      MapValue{{"messageId", "m1"}, {"status", "ready"}, {"createdAt", Value(Timestamp::fromMicros(kBase))}});
  put("other", media("image", "ready", kBase, "m2"));

  const MessageMedia found = firstOf(repository.watchMessageMedia("c1", "m1"));
  EXPECT_EQ(found.keys(), QStringList({"a", "b"}));
  EXPECT_EQ(found["a"].kind, MediaKind::image);
  EXPECT_EQ(found["b"].status, MediaStatus::failed);
  // Four of the six documents are missing from the result, but two are recorded: `pending` and
  // `other` are left out without a record, since an unset time or another message is no reading
  // error.
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].first, "circles/c1/media/nokind");
  EXPECT_EQ(skipped[1].first, "circles/c1/media/processing");
}

TEST_F(MediaRepositoryTest, GalleryHoldsOnlyReadyPhotosAndVideosNewestFirstThenById) {
  put("p1", media("image", "ready", kBase));
  put("p2", media("video", "ready", kBase + 5'000));
  put("p3", media("image", "ready", kBase + 5'000));
  // The three items that must be left out carry the newest time, so one that slipped through would
  // stand first. Among the rest, p2 and p3 share a time and the higher id wins.
  put("voice", media("voice", "ready", kBase + 9'000));
  put("file", media("file", "ready", kBase + 9'000));
  put("broken", media("image", "failed", kBase + 9'000));
  EXPECT_EQ(idsOf(firstOf(repository.watchGallery("c1"))), QStringList({"p3", "p2", "p1"}));
}

// One message's media share one time, to the microsecond. A page that starts after one of them holds the
// rest of that time, then the older ones: nothing is skipped and nothing is read twice.
TEST_F(MediaRepositoryTest, APageAfterAnItemKeepsTheOthersOfItsTime) {
  const qint64 shared = kBase + 123'456;  // not on a whole millisecond
  for (const QString id : {"a", "b", "c", "d"})
    put(id, media("image", "ready", shared));
  // One microsecond either side of `shared` is still the same millisecond (123'455, 123'456 and
  // 123'457 µs past the base), so the order below holds only if whole microseconds are compared.
  put("older", media("image", "ready", shared - 1));
  put("newer", media("image", "ready", shared + 1));

  const auto live = firstOf(repository.watchGallery("c1"));
  ASSERT_EQ(idsOf(live), QStringList({"newer", "d", "c", "b", "a", "older"}));
  const MediaItem& c = live[2];
  EXPECT_EQ(idsOf(await(repository.loadGallery("c1", GalleryCursor::after(c)))),
            QStringList({"b", "a", "older"}));
  // live[5] is "older", the last item, so the page after it is empty rather than an error.
  EXPECT_EQ(idsOf(await(repository.loadGallery("c1", GalleryCursor::after(live[5])))), QStringList());
}

TEST_F(MediaRepositoryTest, ACursorOfAnUnknownItemRereadsItsMillisecondRatherThanSkipIt) {
  put("a", media("image", "ready", kBase + 400));
  put("b", media("image", "ready", kBase + 300));
  put("older", media("image", "ready", kBase - 1'000));
  // No document is called "zzz", and the cursor's time is a whole millisecond: kBase / 1000 loses
  // nothing. Items a and b lie 400 and 300 µs later, within that millisecond, so a page starting
  // exactly at kBase would miss them. Expecting both shows that the whole millisecond is read
  // again; "older" lies a full millisecond before.
  const GalleryCursor cursor{QDateTime::fromMSecsSinceEpoch(kBase / 1000), "zzz"};
  EXPECT_EQ(idsOf(await(repository.loadGallery("c1", cursor))), QStringList({"a", "b", "older"}));
}

TEST_F(MediaRepositoryTest, AddressLookupsAreSharedKeptAndForgottenOnFailure) {
  bool fail = true;
  // The pause keeps the first lookup in flight while the second request for the same path is made.
  // `fail` is captured by reference, so changing it below changes the next lookup.
  lookUp = [&](QString path) -> QCoro::Task<QString> {
    ++lookups;
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (fail)
      throw std::runtime_error("object-not-found");
    co_return "https://files/" + path;
  };
  auto first = repository.urlOf("x/a.jpg");
  auto second = repository.urlOf("x/a.jpg");
  // Both callers receive the error of the single lookup they share.
  EXPECT_THROW(await(std::move(first)), std::runtime_error);
  EXPECT_THROW(await(std::move(second)), std::runtime_error);
  EXPECT_EQ(lookups, 1);

  fail = false;
  EXPECT_EQ(await(repository.urlOf("x/a.jpg")), "https://files/x/a.jpg");
  EXPECT_EQ(await(repository.urlOf("x/a.jpg")), "https://files/x/a.jpg");
  EXPECT_EQ(await(repository.urlOf("x/b.jpg")), "https://files/x/b.jpg");
  // The failed lookup, one repeat for a.jpg because the failure was not kept, and one for b.jpg
  // make 3; the second successful request for a.jpg adds none.
  EXPECT_EQ(lookups, 3);
}

TEST_F(MediaRepositoryTest, DiscardingNoMediaAsksNothing) {
  // Without the callable functions any call would fail: an empty list must not make one.
  EXPECT_NO_THROW(await(repository.discard("c1", "m1", {})));
  // One id is enough to reach the callable functions, which the fixture set to null.
  EXPECT_THROW(await(repository.discard("c1", "m1", {"a"})), std::logic_error);
}

}  // namespace
}  // namespace larkspan
