// The media views of a message: the grid and its tiles, file boxes with their status lines and downloads,
// voice notes with their playback, and a screenshot of them together.
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/media/file_attachment.h"
#include "features/chat/presentation/media/media_attachments.h"
#include "features/chat/presentation/media/media_grid.h"
#include "features/chat/presentation/media/media_tile.h"
#include "features/chat/presentation/media/tile_placeholder.h"
#include "features/chat/presentation/media/voice_note.h"
#include "features/chat/presentation/media/voice_play_button.h"
#include "features/chat/presentation/media/voice_waveform.h"
#include "platform/state/provider_container.h"
#include "tests/support/latch.h"
#include "tests/ui/theme/theme_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace larkspan {
namespace {

using testing::Latch;

// A finished item with an original but no display rendition, so voice notes fall back to the
// original. The 2048 bytes are what the file box shows as "2.0 KB". Tests change single fields for
// other states.
MediaItem ready(const QString& id, MediaKind kind, std::optional<QString> thumb = std::nullopt) {
  return MediaItem{.id = id,
                   .messageId = "m1",
                   .kind = kind,
                   .status = MediaStatus::ready,
                   .originalPath = "circles/c1/messages/m1/" + id + ".bin",
                   .thumbPath = thumb,
                   .bytes = 2048};
}

// The file name is the same for every kind, and FileStatusLines expects it in the box.
PendingMedia queued(const QString& id, MediaKind kind, qint64 bytes = 1000) {
  return PendingMedia{.mediaId = id, .kind = kind, .bytes = bytes, .fileName = "notes.pdf"};
}

// One pass isn't enough, because a finished task can queue the next step. Each of the 20 passes
// handles what is pending, for up to about 5 ms, and doesn't wait for events still to come, so
// slower work needs further calls.
void settle() {
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A playback that does what it is told and reports it.
class FakePlayback final : public MediaPlayback {
 public:
  // The assignment inside the argument changes the state before the listeners run, so a listener
  // that asks playing() gets the new value.
  void play() override { set(playingNow = true); }
  void pause() override { set(playingNow = false); }
  void dispose() override { disposed = true; }
  // The handle is the list's length after adding, so the first listener gets 1.
  int addListener(Listener listener) override {
    listeners.push_back(std::move(listener));
    return static_cast<int>(listeners.size());
  }
  // Drops all listeners whatever the handle, so this fake serves one listening view at a time.
  void removeListener(int) override { listeners.clear(); }
  bool playing() const override { return playingNow; }
  std::chrono::milliseconds position() const override { return at; }
  bool ready() const override { return true; }
  std::optional<std::chrono::milliseconds> length() const override { return total; }
  QWidget* view() override { return nullptr; }
  std::optional<double> aspectRatio() const override { return std::nullopt; }

  // Only tells the listeners; the argument is not looked at. A test that changes `at` by hand
  // calls this to make the view read the new position.
  void set(bool) {
    for (auto& l : listeners)
      l();
  }
  bool playingNow = false;
  bool disposed = false;
  std::chrono::milliseconds at{0};
  // Ten seconds, deliberately different from a note's own durationMs in the tests, so that the
  // text shows which of the two lengths is in use.
  std::chrono::milliseconds total{10'000};
  std::vector<Listener> listeners;
};

// Every open() hands out the same playback, so a test can set its length and position before a
// view asks for it, and what one view did to it is still there for the next.
class FakePlayer final : public MediaPlayer {
 public:
  QCoro::Task<std::shared_ptr<MediaPlayback>> open(QString address) override {
    opened << address;
    // Thrown inside the coroutine, so the failure reaches the caller when it awaits the task.
    if (fails)
      throw std::runtime_error("cannot play");
    co_return std::shared_ptr<MediaPlayback>(playback);  // a copy: the task moves what it is given
  }
  QStringList opened;
  bool fails = false;
  std::shared_ptr<FakePlayback> playback = std::make_shared<FakePlayback>();
};

class FakeRepository final : public MediaRepository {
 public:
  QCoro::Task<QString> urlOf(QString path) override {
    // Noted before any waiting or failing, so `asked` also counts lookups that are still held or
    // that end in an error.
    asked << path;
    // Looked at when the lookup starts: setting `held` later doesn't stop one already past this
    // point. `failing` is read only after the release, so it can still be changed while a lookup
    // waits.
    if (held)
      co_await release.wait();
    if (failing.contains(path))
      throw std::runtime_error("object-not-found");
    co_return "https://files.example/" + path;
  }
  // The streams stay silent because the tests hand the items to the views directly.
  state::Stream<MessageMedia> watchMessageMedia(QString, QString) override {
    return state::Stream<MessageMedia>::never();
  }
  state::Stream<std::vector<MediaItem>> watchGallery(QString) override {
    return state::Stream<std::vector<MediaItem>>::never();
  }
  QCoro::Task<std::vector<MediaItem>> loadGallery(QString, GalleryCursor) override { co_return {}; }
  QCoro::Task<void> discard(QString, QString, QStringList) override { co_return; }

  QStringList asked;
  QStringList failing;
  bool held = false;
  Latch release;  // held: an address asked while `held` arrives only when the test opens it
  // The latch is closed from the start, but only lookups begun while `held` is true wait at it.
  // Tests that leave `held` alone get their addresses without opening anything.
  FakeRepository() { release.hold(); }
};

// A refused download is the answer false, not an exception. The address is noted in either case.
class FakeDownloader final : public MediaDownloader {
 public:
  QCoro::Task<bool> open(QString address) override {
    opened << address;
    co_return answer;
  }
  QStringList opened;
  bool answer = true;
};

class MediaViewsTest : public ::testing::Test {
 protected:
  // Addresses still held arrive before the views go, so no lookup is left waiting.
  ~MediaViewsTest() override {
    repository->release.open();
    settle();
  }

  // Puts the fakes in place of the real services. `progress` maps a media id to the uploaded
  // fraction, so {"up", 0.25} is a quarter done. The views get the container by reference, so a
  // test declares it before them and it outlives them.
  std::shared_ptr<state::ProviderContainer> make(UploadProgress progress = {}) {
    return std::make_shared<state::ProviderContainer>(
        nullptr, std::vector<state::Override>{
                     mediaRepositoryProvider.overrideWithValue(repository),
                     mediaPlayerProvider.overrideWithValue(player),
                     mediaDownloaderProvider.overrideWithValue(downloader),
                     uploadProgressProvider.overrideWithValue(progress),
                 });
  }

  AppThemePtr theme = testing::useAppTheme();
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
  std::shared_ptr<FakeDownloader> downloader = std::make_shared<FakeDownloader>();
};

// Six pictures fill a grid of four tiles, and the last one covers 6 - 4 = 2 further ones, hence
// "+2". The accessible names still count to 6, and the covered tile opens its own index, 3, not
// the first hidden picture.
TEST_F(MediaViewsTest, SixPicturesShowFourTilesTheLastWithTheRest) {
  auto container = make();
  const QStringList ids{"a", "b", "c", "d", "e", "f"};
  std::vector<int> opened;
  MediaGrid grid(*container, ids, {}, {}, [&](int i) { opened.push_back(i); });
  // The grid gets its height from its width and is shown before the click, so that the tiles have
  // an area to be hit.
  grid.resize(300, grid.heightForWidth(300));
  grid.show();
  ASSERT_EQ(grid.tiles().size(), 4u);
  EXPECT_EQ(grid.columns(), 2);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(grid.tiles()[i]->accessibleName(), QStringLiteral("Item %1 of 6").arg(i + 1));
  const auto overlays = grid.tiles()[3]->findChildren<QLabel*>();
  ASSERT_EQ(overlays.size(), 1);
  EXPECT_EQ(overlays[0]->text(), "+2");
  EXPECT_TRUE(grid.tiles()[2]->findChildren<QLabel*>().isEmpty());
  QTest::mouseClick(grid.tiles()[3], Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<int>{3});

  MediaGrid single(*container, {"a"}, {}, {}, {});
  EXPECT_EQ(single.columns(), 1);
  EXPECT_EQ(single.heightForWidth(300), 300);  // one full-width square
  // An empty callback makes the tiles untappable, so there is no press that leads nowhere.
  EXPECT_FALSE(single.tiles()[0]->tappable());
}

// p2 is the second tile but the third id, and the tap must report 2. Taking the tile's position
// would give 1, which is the file.
TEST_F(MediaViewsTest, FilesLeaveTheGridAndTapsNameTheIndexInTheWholeList) {
  auto container = make();
  const MessageMedia items{{"p1", ready("p1", MediaKind::image)},
                           {"f1", ready("f1", MediaKind::file)},
                           {"p2", ready("p2", MediaKind::video)}};
  std::vector<int> opened;
  MediaAttachments attachments(*container, {"p1", "f1", "p2"}, items, {},
                               [&](int i) { opened.push_back(i); });
  attachments.resize(320, 600);
  attachments.show();
  ASSERT_NE(attachments.grid(), nullptr);
  ASSERT_EQ(attachments.grid()->tiles().size(), 2u);
  ASSERT_EQ(attachments.files().size(), 1u);
  QTest::mouseClick(attachments.grid()->tiles()[1], Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<int>{2});

  // An id with neither a document nor a queued item counts as a picture.
  MediaAttachments unknown(*container, {"x"}, {}, {}, {});
  EXPECT_NE(unknown.grid(), nullptr);
  EXPECT_TRUE(unknown.files().empty());
}

TEST_F(MediaViewsTest, TilesShowFailureThumbnailProgressAndDuration) {
  auto container = make({{"up", 0.25}});
  // This item has a thumbnail as well, which shows that the failed state goes first and the
  // broken-image icon replaces it.
  MediaItem failed = ready("bad", MediaKind::image, "t.jpg");
  failed.status = MediaStatus::failed;
  MediaItem video = ready("v", MediaKind::video, "circles/c1/media/v/thumb.jpg");
  // 65,000 ms is one minute and five seconds, shown as "1:05" with the seconds padded to two
  // digits.
  video.durationMs = 65'000;

  MediaTile broken(*container, "bad", failed, std::nullopt, {}, nullptr, std::nullopt);
  ASSERT_NE(broken.placeholder(), nullptr);
  EXPECT_EQ(broken.placeholder()->icon(), MediaIcon::brokenImage);

  MediaTile clip(
      *container, "v", video, std::nullopt, [] {}, nullptr, QStringLiteral("Item 1 of 1"));
  EXPECT_NE(clip.thumbnail(), nullptr);
  EXPECT_EQ(clip.durationText(), "1:05");
  EXPECT_TRUE(clip.tappable());

  MediaTile photo(*container, "p", ready("p", MediaKind::image), std::nullopt, {}, nullptr, std::nullopt);
  ASSERT_NE(photo.placeholder(), nullptr);  // no thumbnail: the three dots
  EXPECT_FALSE(photo.placeholder()->icon());
  EXPECT_FALSE(photo.placeholder()->progress());
  EXPECT_FALSE(photo.durationText());

  MediaTile uploading(*container, "up", std::nullopt, queued("up", MediaKind::image), {}, nullptr,
                      std::nullopt);
  settle();
  // 0.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(uploading.placeholder()->progress(), 0.25);
  // Progress is read only for a tile given its queued item.
  MediaTile plain(*container, "up", std::nullopt, std::nullopt, {}, nullptr, std::nullopt);
  settle();
  EXPECT_FALSE(plain.placeholder()->progress());
}

// 0.416 is rounded to 42%, and 1536 / 1024 gives "1.5 KB", while 10 stays in bytes. A queued file
// without a progress entry reads "Preparing file", as does a box that knows nothing, which also
// falls back to the name "File" and 0 B.
TEST_F(MediaViewsTest, FileStatusLines) {
  auto container = make({{"up", 0.416}});
  MediaItem failed = ready("bad", MediaKind::file);
  failed.status = MediaStatus::failed;
  failed.fileName = "report.pdf";
  struct Case {
    const char* what;
    std::optional<MediaItem> item;
    std::optional<PendingMedia> pending;
    QString name;
    QString size;
    QString status;
  } cases[] = {
      {"uploading", std::nullopt, queued("up", MediaKind::file, 1536), "notes.pdf", "1.5 KB",
       "Uploading 42%"},
      {"before any progress", std::nullopt, queued("new", MediaKind::file, 10), "notes.pdf", "10 B",
       "Preparing file"},
      {"failed", failed, std::nullopt, "report.pdf", "2.0 KB", "This file could not be prepared."},
      {"nothing known", std::nullopt, std::nullopt, "File", "0 B", "Preparing file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The id must be that of the queued item, since the progress is looked up by it: "up" has an
    // entry in the container, "new" has none. "none" serves the row that has neither item nor
    // queued upload.
    const QString id = c.pending ? c.pending->mediaId : c.item ? c.item->id : "none";
    FileAttachment box(*container, id, c.item, c.pending);
    settle();
    EXPECT_EQ(box.fileName(), c.name);
    EXPECT_EQ(box.sizeText(), c.size);
    EXPECT_EQ(box.statusText(), c.status);
  }
}

TEST_F(MediaViewsTest, DownloadWaitsForTheAddressAndKeepsItsError) {
  // Has to be set before the box exists, or its lookup could pass without waiting.
  repository->held = true;
  auto container = make();
  MediaItem file = ready("f", MediaKind::file);
  FileAttachment box(*container, "f", file, std::nullopt);
  box.show();
  settle();
  ASSERT_FALSE(box.downloadButton()->isHidden());
  // While the address is on its way the button is visible but disabled, so the box doesn't change
  // shape when it arrives.
  EXPECT_FALSE(box.downloadButton()->isEnabled());
  repository->release.open();
  settle();
  EXPECT_TRUE(box.downloadButton()->isEnabled());

  // The error stays until the next attempt succeeds, and the button can be pressed again
  // meanwhile.
  downloader->answer = false;
  QTest::mouseClick(box.downloadButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(box.errorText(), "Could not download this file. Try again.");
  downloader->answer = true;
  QTest::mouseClick(box.downloadButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(box.errorText());
  // Two equal entries: both presses reached the downloader, with the address made from the
  // original's path.
  EXPECT_EQ(downloader->opened, QStringList(2, "https://files.example/" + *file.originalPath));
}

TEST_F(MediaViewsTest, AFailedAddressOffersARetryThatLooksItUpAgain) {
  auto container = make();
  MediaItem file = ready("f", MediaKind::file);
  repository->failing << *file.originalPath;
  FileAttachment box(*container, "f", file, std::nullopt);
  box.show();
  // The failure may take longer than one settle() to show. The loop ends as soon as the retry
  // button appears and gives up after 200 rounds, when the assertion below fails.
  for (int i = 0; i < 200 && box.retryButton()->isHidden(); ++i)
    settle();
  ASSERT_FALSE(box.retryButton()->isHidden());
  EXPECT_TRUE(box.downloadButton()->isHidden());
  // Counted just before the retry, because the number of lookups up to here isn't fixed. For the
  // same reason the check asks for more than before and not for an exact number.
  const int asked = repository->asked.size();
  // Cleared before the press, so that the repeated lookup succeeds.
  repository->failing.clear();
  QTest::mouseClick(box.retryButton(), Qt::LeftButton);
  settle();
  EXPECT_GT(repository->asked.size(), asked);
  EXPECT_FALSE(box.downloadButton()->isHidden());
  EXPECT_TRUE(box.downloadButton()->isEnabled());
}

// With eight bars, bar 3 starts at 3/8 = 0.375 and is played at 0.5, while bar 4 starts at exactly
// 0.5 and is not yet. At 0 no bar is played, and at 1 all of them are, including the last.
TEST_F(MediaViewsTest, WaveformBarsFollowTheProgress) {
  for (int bar = 0; bar < 8; ++bar) {
    EXPECT_EQ(VoiceWaveform::played(bar, 0.5), bar <= 3) << bar;
    EXPECT_FALSE(VoiceWaveform::played(bar, 0)) << bar;
    EXPECT_TRUE(VoiceWaveform::played(bar, 1)) << bar;
  }
  EXPECT_EQ(VoiceWaveform(0).sizeHint(), QSize(30, 17));
}

TEST_F(MediaViewsTest, VoiceNotesPlayTheirRenditionElseTheOriginal) {
  auto container = make();
  MediaItem note = ready("n", MediaKind::voice);
  // Four seconds from the document, shown until the playback reports its own length of ten.
  note.durationMs = 4'000;
  {
    VoiceNote view(*container, note);
    EXPECT_EQ(view.durationText(), "0:04");
    EXPECT_EQ(view.button()->toolTip(), "Play");
    // The first toggle looks up the address, opens the player and starts it. These steps are
    // tasks, so the result can be checked only after settle(). The later toggle pauses the
    // existing playback directly and needs none.
    view.toggle();
    settle();
    ASSERT_TRUE(view.playback());
    EXPECT_EQ(repository->asked, QStringList{*note.originalPath});  // no display rendition
    EXPECT_TRUE(player->playback->playing());
    EXPECT_EQ(view.button()->toolTip(), "Pause");
    EXPECT_EQ(view.durationText(), "0:10");  // the playback's length once ready
    // 5,000 of 10,000 ms is 0.5. Changing the position alone tells nobody, so the listeners are
    // called on the next line.
    player->playback->at = std::chrono::milliseconds(5'000);
    player->playback->set(true);
    EXPECT_DOUBLE_EQ(view.waveform()->progress(), 0.5);
    view.toggle();
    EXPECT_FALSE(player->playback->playing());
  }
  EXPECT_TRUE(player->playback->disposed);  // the view took its playback with it

  // With both paths present the display rendition is chosen; the original is only the fallback
  // seen above.
  note.displayPath = "circles/c1/media/n/display.m4a";
  VoiceNote rendition(*container, note);
  rendition.toggle();
  settle();
  EXPECT_EQ(repository->asked.last(), *note.displayPath);

  // With neither path there is nothing to look up. The press must not leave the note loading for
  // ever, so both the unchanged count and the idle state are checked.
  MediaItem nowhere = note;
  nowhere.displayPath.reset();
  nowhere.originalPath.reset();
  const int asked = repository->asked.size();
  VoiceNote silent(*container, nowhere);
  silent.toggle();
  settle();
  EXPECT_EQ(repository->asked.size(), asked);
  EXPECT_FALSE(silent.loading());
}

// 600 of 900 ms would be two thirds, yet the progress stays at 0, because a note this short isn't
// animated.
TEST_F(MediaViewsTest, AShortNoteNeverMovesAndAFailureCanBeTriedAgain) {
  auto container = make();
  player->playback->total = std::chrono::milliseconds(900);
  player->playback->at = std::chrono::milliseconds(600);
  VoiceNote shortNote(*container, ready("s", MediaKind::voice));
  shortNote.toggle();
  settle();
  EXPECT_EQ(shortNote.progress(), 0);

  // Only opening the player fails; the address is still found. After the failure the button must
  // be enabled and the loading over, or the second toggle couldn't start again.
  player->fails = true;
  VoiceNote broken(*container, ready("b", MediaKind::voice));
  broken.toggle();
  settle();
  EXPECT_EQ(broken.errorText(), "This voice note could not be played.");
  EXPECT_FALSE(broken.loading());
  EXPECT_TRUE(broken.button()->isEnabled());
  player->fails = false;
  broken.toggle();
  settle();
  // A successful attempt also removes the old error text.
  EXPECT_FALSE(broken.errorText());
  EXPECT_TRUE(broken.playback());
}

// A message's media together, written as chat_media_views.png for a person to look at.
TEST_F(MediaViewsTest, Screenshot) {
  repository->held = true;  // addresses never arrive: tiles keep their placeholders
  // Declared before the page, so the views on it are destroyed first, while the container they
  // refer to still exists.
  auto container = make({{"q2", 0.6}, {"doc", 0.416}});
  MediaItem failed = ready("bad", MediaKind::image);
  failed.status = MediaStatus::failed;
  MediaItem video = ready("v", MediaKind::video);
  video.durationMs = 65'000;
  MediaItem file = ready("f1", MediaKind::file);
  file.fileName = "Quarterly report.pdf";
  file.bytes = 3'400'000;
  // x1, x2 and x3 appear in neither map and so count as pictures. With v, bad and q2 that makes
  // six, so the picture shows the "+2" tile too, above the two file boxes for f1 and doc.
  const MessageMedia items{{"bad", failed}, {"v", video}, {"f1", file}};
  const PendingMediaMap pending{{"q2", queued("q2", MediaKind::image)},
                                {"doc", queued("doc", MediaKind::file)}};
  QWidget page;
  page.setAutoFillBackground(true);
  page.resize(360, 760);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(16, 16, 16, 16);
  // The layout gives the widgets to the page, which deletes them, so they are created with new and
  // not kept.
  column->addWidget(new MediaAttachments(*container, {"v", "bad", "q2", "x1", "x2", "x3", "f1", "doc"}, items,
                                         pending, [](int) {}));
  MediaItem note = ready("n", MediaKind::voice);
  note.durationMs = 12'000;
  column->addWidget(new VoiceNote(*container, note));
  column->addStretch();
  page.show();
  // The window must be up and its layout done before the grab, or the picture could show an
  // unfinished arrangement.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  settle();
  const QImage shot = page.grab().toImage();
  const QString path = QDir(QStringLiteral(LARKSPAN_CHAT_MEDIA_SHOT_DIR)).filePath("chat_media_views.png");
  // No pixels are compared: the test fails only if the window doesn't appear or the file can't be
  // written. The directory comes from the build and has to exist, since saving doesn't create it.
  ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

}  // namespace
}  // namespace larkspan
