// The media providers: a message's media only while the circle is open to the member, and download addresses
// shared through the repository.
#include "features/chat/domain/media_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "platform/state/provider_container.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace larkspan {
namespace {

// Checks the media providers inside a ProviderContainer whose repository is replaced by an
// in-memory fake that records what it is asked. The test keeps its own shared_ptr to the fake,
// lets the event loop run through settle(), and then compares both the provider's value and the
// calls that reached the fake. One test gates message media on circle access, the other puts two
// listeners on one path.
class CountingRepository final : public MediaRepository {
 public:
  QCoro::Task<QString> urlOf(QString path) override {
    ++lookups;
    co_return "https://files/" + path;
  }
  state::Stream<MessageMedia> watchMessageMedia(QString circleId, QString messageId) override {
    // Recorded when the stream is asked for, so an empty list shows that the repository was not
    // called, not merely that no data arrived.
    watched << circleId + "/" + messageId;
    return state::Stream<MessageMedia>::just(
        {{"a",
          MediaItem{
              .id = "a", .messageId = messageId, .kind = MediaKind::image, .status = MediaStatus::ready}}});
  }
  state::Stream<std::vector<MediaItem>> watchGallery(QString) override {
    return state::Stream<std::vector<MediaItem>>::never();
  }
  QCoro::Task<std::vector<MediaItem>> loadGallery(QString, GalleryCursor) override { co_return {}; }
  QCoro::Task<void> discard(QString, QString, QStringList) override { co_return; }

  QStringList watched;
  int lookups = 0;
};

// Gives the event loop 20 passes, so a chain in which one queued step posts the next can finish.
// It reports nothing: a value that needs longer shows up as a failed ASSERT in the caller.
void settle() {
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(MediaProviders, MessageMediaOnlyWhileTheCircleIsOpen) {
  auto repository = std::make_shared<CountingRepository>();
  // Access is granted for the id "open" alone, so "c1" below is a closed circle.
  state::ProviderContainer container(
      nullptr,
      {mediaRepositoryProvider.overrideWithValue(repository),
       circleAccessProvider.overrideWith([](state::Ref, QString circleId) { return circleId == "open"; })});
  const auto closed = container.read(messageMediaProvider({"c1", "m1"}));
  settle();
  // A closed circle must give an empty map as data, not stay loading or end in an error. The
  // ASSERT also guards the dereference that follows.
  ASSERT_TRUE(container.read(messageMediaProvider({"c1", "m1"})).data());
  EXPECT_TRUE(container.read(messageMediaProvider({"c1", "m1"})).data()->isEmpty());
  EXPECT_TRUE(repository->watched.isEmpty());  // no query without access
  (void)closed;

  auto subscription = container.listen(messageMediaProvider({"open", "m2"}), [](const auto*, const auto&) {});
  settle();
  ASSERT_TRUE(container.read(messageMediaProvider({"open", "m2"})).data());
  EXPECT_EQ(container.read(messageMediaProvider({"open", "m2"})).data()->keys(), QStringList{"a"});
  // One entry for the listen and both reads together, and none from the closed circle before.
  EXPECT_EQ(repository->watched, QStringList{"open/m2"});
}

TEST(MediaProviders, AnAddressIsLookedUpOncePerPath) {
  auto repository = std::make_shared<CountingRepository>();
  state::ProviderContainer container(nullptr, {mediaRepositoryProvider.overrideWithValue(repository)});
  auto first = container.listen(mediaUrlProvider("a.jpg"), [](const auto*, const auto&) {});
  auto second = container.listen(mediaUrlProvider("a.jpg"), [](const auto*, const auto&) {});
  settle();
  ASSERT_TRUE(container.read(mediaUrlProvider("a.jpg")).data());
  EXPECT_EQ(*container.read(mediaUrlProvider("a.jpg")).data(), "https://files/a.jpg");
  EXPECT_EQ(repository->lookups, 1);
}

}  // namespace
}  // namespace larkspan
