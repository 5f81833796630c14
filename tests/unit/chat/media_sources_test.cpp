// The media sources of this desktop: drafts from picked files, the photo and file pickers (limits, failures,
// the 2560 px scaling), the unsupported camera and recorder, the downloader and the player.
#include "features/chat/data/camera_capture_service.h"
#include "features/chat/data/file_selector_attachment_picker.h"
#include "features/chat/data/image_picker_media_picker.h"
#include "features/chat/data/media_drafts.h"
#include "features/chat/data/platform_media_downloader.h"
#include "features/chat/data/record_voice_service.h"
#include "features/chat/data/video_media_player.h"
#include "features/chat/domain/capture_failure.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

namespace larkspan {
namespace {

using larkspan::testing::run;

// Drives the media sources with files in a temporary folder and with lambdas in place of the
// system's dialogs and launcher. file() and sized() make the inputs, chosen() plays a dialog that
// returns the given paths, and failureOf() turns a CaptureFailure into its message, so tests
// compare the text a user would read. Most files hold just a few leading bytes, because a draft's
// kind is taken from those. Real images are made for the scaling test, and a generated sound file
// for the player.
const QByteArray kJpegHead("\xFF\xD8\xFF\xE0", 4);
const QByteArray kGifHead("GIF89a", 6);

class MediaSourcesTest : public ::testing::Test {
 protected:
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Grows the file with resize() instead of writing its content, so a case just over 50 MB stays
  // cheap. The head is written first because the kind is read from it.
  QString sized(const QString& name, const QByteArray& head, qint64 size) {
    const QString path = file(name, head);
    QFile f(path);
    EXPECT_TRUE(f.resize(size));
    return path;
  }
  // Catches CaptureFailure alone: an exception of another type passes through and fails the test.
  // A task that succeeds gives "(no failure)", so a missing failure shows as a plain text
  // mismatch.
  template <class T>
  QString failureOf(QCoro::Task<T> task) {
    try {
      run(std::move(task));
    } catch (const CaptureFailure& failure) {
      return failure.message();
    }
    return QStringLiteral("(no failure)");
  }
  static QCoro::Task<QStringList> chosen(QStringList paths) { co_return paths; }

  QTemporaryDir dir;
};

TEST_F(MediaSourcesTest, DraftsTakeTheirKindFromTheFirstBytesAndCheckTheSize) {
  const MediaDraft photo = draftOf(file("a.jpg", kJpegHead));
  EXPECT_EQ(photo.media.kind, MediaKind::image);
  EXPECT_EQ(photo.media.extension, "jpg");
  EXPECT_EQ(photo.media.contentType, "image/jpeg");
  EXPECT_EQ(photo.media.bytes, 4);  // shorter than 16 bytes: sniffed from what there is
  EXPECT_EQ(photo.media.source, MediaSourceKind::file);
  EXPECT_EQ(photo.media.mediaId.size(), 20);
  // A photo's draft carries neither the file's name nor its content; the name is kept for
  // attachments, as a later test shows.
  EXPECT_FALSE(photo.media.fileName);
  EXPECT_FALSE(photo.bytes);

  // The limit is inclusive: 50 × 1024 × 1024 = 52'428'800 bytes pass and one byte more is refused.
  // The GIF has just 100 bytes, so its kind is the reason for the refusal, not its size.
  struct Case {
    const char* what;
    QByteArray head;
    qint64 size;
    QString failure;
  } cases[] = {
      {"a GIF", kGifHead, 100, "That kind of file cannot be sent."},
      {"a photo at the limit", kJpegHead, 52'428'800, "(no failure)"},
      {"a photo over the limit", kJpegHead, 52'428'801, "Photos can be up to 50 MB."},
  };
  for (const Case& c : cases) {
    // All cases reuse one name. Opening for writing truncates the file, so nothing of the previous
    // case's size or head remains.
    const QString path = sized("case", c.head, c.size);
    QString got = QStringLiteral("(no failure)");
    try {
      draftOf(path);
    } catch (const CaptureFailure& failure) {
      got = failure.message();
    }
    EXPECT_EQ(got, c.failure) << c.what;
  }
  EXPECT_THROW(draftOf(dir.filePath("missing")), base::Failure);
}

TEST_F(MediaSourcesTest, AttachmentNamesAreMadeSafe) {
  const QString longName = QString(292, 'a') + "tail.txt";  // 300 characters
  // The cases cover a control character and a backslash, each replaced by an underscore, outer
  // spaces, which are trimmed, and a long name shortened in the middle so that its extension
  // survives.
  struct Case {
    QString name;
    QString safe;
  } cases[] = {
      {"bell\x07.txt", "bell_.txt"},
      {"back\\slash", "back_slash"},
      {"  padded.pdf ", "padded.pdf"},
      {longName, QString(80, 'a') + QChar(0x2026) + "tail.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(attachmentNameOf(c.name), c.safe) << c.name.toStdString();
  // 80 leading characters, one ellipsis and the 8 of "tail.txt" make 89.
  EXPECT_EQ(attachmentNameOf(longName).size(), 89);
  // Astral characters are cut whole.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100);
  // Each emoji takes two UTF-16 units, yet 80 and 8 whole emoji remain, so the limits count code
  // points. The result is 160 + 1 + 16 = 177 units long.
  EXPECT_EQ(attachmentNameOf(emoji), QString::fromUtf8("\xF0\x9F\x98\x80").repeated(80) + QChar(0x2026) +
                                         QString::fromUtf8("\xF0\x9F\x98\x80").repeated(8));
}

TEST_F(MediaSourcesTest, AnyFileIsAnAttachmentOfKindFile) {
  const MediaDraft draft = attachmentDraftOf(file("photo.jpg", kJpegHead));
  // The content starts like a JPEG, but the attachment path does not look at it: kind, extension
  // and content type are the general ones, and the name alone tells what the file was.
  EXPECT_EQ(draft.media.kind, MediaKind::file);
  EXPECT_EQ(draft.media.extension, "bin");
  EXPECT_EQ(draft.media.contentType, "application/octet-stream");
  EXPECT_EQ(draft.media.fileName, "photo.jpg");
  EXPECT_EQ(failureOf(FileSelectorAttachmentPicker([&] { return chosen({file("empty", {})}); }).pick()),
            "That file is empty.");
  // The name is two spaces, which trim to nothing. The file holds one byte, so it is not refused
  // for being empty.
  EXPECT_EQ(failureOf(FileSelectorAttachmentPicker([&] { return chosen({file("  ", "x")}); }).pick()),
            "That file needs a name.");
}

TEST_F(MediaSourcesTest, PickersRefuseTooManyItemsAndReportADialogThatFails) {
  // Eleven acceptable photos, so their number is the one reason to refuse them.
  QStringList eleven;
  for (int i = 0; i < 11; ++i)
    eleven << file(QStringLiteral("p%1.jpg").arg(i), kJpegHead);
  auto many = [&] { return chosen(eleven); };
  // The co_return after the throw makes this lambda a coroutine. Without it the exception would
  // leave the call itself instead of arriving through the awaited task.
  auto broken = []() -> QCoro::Task<QStringList> {
    throw std::runtime_error("no dialog");
    co_return {};
  };
  EXPECT_EQ(failureOf(ImagePickerMediaPicker(many, dir.path()).pick(10)), "Send up to 10 items at a time.");
  EXPECT_EQ(failureOf(ImagePickerMediaPicker(many, dir.path()).pick(3)), "Send up to 3 items at a time.");
  EXPECT_EQ(failureOf(FileSelectorAttachmentPicker(many).pick(10)), "Send up to 10 items at a time.");
  EXPECT_EQ(failureOf(ImagePickerMediaPicker(broken, dir.path()).pick()),
            "The photo library could not be opened.");
  // A limit of zero is reported as a library that could not be opened, not as "up to 0 items".
  EXPECT_EQ(failureOf(ImagePickerMediaPicker(many, dir.path()).pick(0)),
            "The photo library could not be opened.");
  EXPECT_EQ(failureOf(FileSelectorAttachmentPicker(broken).pick()), "The file picker could not be opened.");
  // Choosing nothing is no failure: the pick ends with an empty list.
  EXPECT_TRUE(run(ImagePickerMediaPicker([] { return chosen({}); }, dir.path()).pick()).empty());

  // The first item that fails ends the pick.
  const QStringList mixed{eleven[0], file("anim.gif", kGifHead)};
  // The good photo before the GIF is not delivered on its own.
  EXPECT_EQ(failureOf(ImagePickerMediaPicker([&] { return chosen(mixed); }, dir.path()).pick()),
            "That kind of file cannot be sent.");
  // These photos are four bytes long and cannot be decoded as images, yet they arrive in the order
  // chosen and under their own paths.
  const auto two = run(ImagePickerMediaPicker([&] { return chosen(eleven.mid(0, 2)); }, dir.path()).pick());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].media.path, eleven[0]);
}

TEST_F(MediaSourcesTest, LargePhotosArriveScaledToFitWithin2560Pixels) {
  QImage big(4000, 1000, QImage::Format_RGB32);
  big.fill(Qt::darkCyan);
  const QString bigPath = dir.filePath("big.png");
  ASSERT_TRUE(big.save(bigPath));
  // Exactly at the limit on both sides, which still counts as fitting.
  QImage small(2560, 2560, QImage::Format_RGB32);
  small.fill(Qt::red);
  const QString smallPath = dir.filePath("small.jpg");
  ASSERT_TRUE(small.save(smallPath));

  // Only named here, not created, so the picker has to make the folder itself.
  const QString scaledFolder = dir.filePath("scaled");
  const auto drafts = run(ImagePickerMediaPicker(
                              [&] {
                                return chosen({bigPath, smallPath});
                              },
                              scaledFolder)
                              .pick());
  ASSERT_EQ(drafts.size(), 2u);
  ASSERT_TRUE(drafts[0].media.path);
  EXPECT_TRUE(drafts[0].media.path->startsWith(scaledFolder));
  EXPECT_EQ(drafts[0].media.extension, "png");
  // The longer side sets the factor: 2560 / 4000 = 0.64, and 1000 × 0.64 = 640, so the proportions
  // are kept.
  EXPECT_EQ(QImageReader(*drafts[0].media.path).size(), QSize(2560, 640));
  EXPECT_EQ(drafts[1].media.path, smallPath);  // fits already: delivered as it is
  EXPECT_EQ(drafts[1].media.extension, "jpg");
}

TEST_F(MediaSourcesTest, CaptureAndVoiceAreNotSupportedHere) {
  CameraCaptureService capture;
  RecordVoiceService voice;
  EXPECT_FALSE(capture.supported());
  EXPECT_FALSE(voice.supported());
  // Starting despite supported() being false ends in a readable failure.
  EXPECT_EQ(failureOf(capture.open()), "This device cannot record video.");
  EXPECT_EQ(failureOf(voice.start()), "Voice notes are recorded in the app on a phone.");
}

TEST_F(MediaSourcesTest, TheDownloaderHandsOnlyAddressesToTheSystem) {
  QList<QUrl> launched;
  bool answer = true;
  PlatformMediaDownloader downloader([&](QUrl url) -> QCoro::Task<bool> {
    // Recorded before the throw, so an address counts as launched even when the launcher fails on
    // it.
    launched << url;
    if (url.host() == "throws")
      throw std::runtime_error("launcher failed");
    co_return answer;
  });
  EXPECT_FALSE(run(downloader.open("no scheme here")));
  EXPECT_FALSE(run(downloader.open("")));
  // Text without a scheme and empty text are refused before the launcher is asked.
  EXPECT_TRUE(launched.isEmpty());
  EXPECT_TRUE(run(downloader.open("https://files.example/a?alt=media&token=t")));
  answer = false;
  EXPECT_FALSE(run(downloader.open("https://files.example/b")));
  // A launcher that throws looks to the caller like one that answers no: both give false, and no
  // exception escapes.
  EXPECT_FALSE(run(downloader.open("https://throws/c")));
  EXPECT_EQ(launched.size(), 3);
}

TEST_F(MediaSourcesTest, ThePlayerRefusesAMalformedAddress) {
  VideoMediaPlayer player;
  EXPECT_THROW(run(player.open("not an address")), base::Failure);
}

// 16-bit mono PCM at 8 kHz: a voice note of `milliseconds`, silent.
QByteArray waveOf(int milliseconds) {
  // For 1500 ms this is 8000 × 2 × 1500 / 1000 = 24'000 bytes. The product is formed in 32 bits
  // before the division, so it holds up to 268'435 ms, far beyond what the tests need.
  const quint32 rate = 8000, bytes = rate * 2 * quint32(milliseconds) / 1000;
  QByteArray wave;
  // Writes the low byte first, as the format requires: put(8000, 4) appends 40 1F 00 00 in
  // hexadecimal.
  const auto put = [&wave](quint32 value, int size) {
    for (int i = 0; i < size; ++i)
      wave.append(char((value >> (8 * i)) & 0xFF));
  };
  wave.append("RIFF");
  // The size of all that follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
  // the data chunk's header, then the samples. For 1500 ms that is 24'036.
  put(36 + bytes, 4);
  wave.append("WAVEfmt ");
  // The length of the six format fields below: 2 + 2 + 4 + 4 + 2 + 2.
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  // Bytes per second, then bytes per sample frame and bits per sample. The three must agree with
  // the rate, because a reader can derive the length from them: 24'000 / 16'000 = 1.5 s.
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  wave.append("data");
  put(bytes, 4);
  wave.append(QByteArray(int(bytes), '\0'));
  return wave;
}

// The player lives in a module of its own, loaded by the first address that passes the check: it opens
// media through it and its failures arrive as the project's own.
TEST_F(MediaSourcesTest, ThePlayerOpensMediaThroughItsModule) {
#ifdef __SANITIZE_ADDRESS__
  // An opened player connects to the system's sound server, whose client library (PulseAudio, through
  // GStreamer) keeps allocations of its own until the process ends; the leak checker would report those.
  GTEST_SKIP() << "plays through the system's audio stack, which the leak checker cannot tell from ours";
#endif
  VideoMediaPlayer player;
  const QUrl voice = QUrl::fromLocalFile(file("voice.wav", waveOf(1500)));
  const std::shared_ptr<MediaPlayback> playback = run(player.open(voice.toString()));
  ASSERT_TRUE(playback);
  EXPECT_TRUE(playback->ready());
  ASSERT_TRUE(playback->length());
  EXPECT_NEAR(double(playback->length()->count()), 1500.0, 100.0);
  // Sound alone has no picture, so there is no ratio to report. Opening does not start playback
  // either.
  EXPECT_FALSE(playback->aspectRatio());
  EXPECT_FALSE(playback->playing());
  // Disposing ends the playback while the shared pointer still holds the object, so it can be
  // asked afterwards and must answer that it is not ready.
  playback->dispose();
  EXPECT_FALSE(playback->ready());

  // The address is well formed, so the failure must come from opening the content, not from the
  // check of the address.
  const QUrl broken = QUrl::fromLocalFile(file("broken.mp4", QByteArray(4096, 'x')));
  EXPECT_THROW(run(player.open(broken.toString())), base::Failure);
}

}  // namespace
}  // namespace larkspan
