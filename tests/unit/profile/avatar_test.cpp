// Avatar objects on the in-memory storage (the size limit at its edge, refused types, storage failures,
// deleting what is gone) and the photo picker over a scripted platform picker (length checked before the
// read, the content deciding the type, metadata stripped, platform failures), and their failures as base
// failures.

#include "core/media/image_metadata.h"
#include "features/profile/data/image_picker_avatar_picker.h"
#include "features/profile/data/photo_picker.h"
#include "features/profile/data/storage_avatar_repository.h"
#include "features/profile/domain/avatar_failure.h"
#include "features/profile/domain/profile.h"
#include "platform/firebase/storage/in_memory_storage_backend.h"
#include "platform/firebase/storage/storage.h"
#include "tests/support/failure_support.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>

#include <functional>

namespace larkspan::testing {
namespace {

// Has Qt encode a tiny 4 by 3 image in the named format, so that the picker tests work on bytes
// with a real signature and structure, not on a hand-written header.
QByteArray encoded(const char* format) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Runs the action and returns the AvatarFailure it throws, so that a test can compare code, debug
// code and message. Other exception types pass through to the test framework. If nothing is
// thrown, the test is marked as failed and a placeholder is returned, which lets the caller's
// comparisons still run.
AvatarFailure avatarFailure(std::function<void()> action) {
  try {
    action();
  } catch (const AvatarFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "expected an AvatarFailure";
  return AvatarFailure(AvatarFailureCode::unknown, QString("none raised"));
}

class AvatarRepositoryTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and each one below is built from those
  // above it, so the order matters. The test keeps its own handle on the backend to look at stored
  // objects, count calls and script failures.
  std::shared_ptr<fb::App> app = testApp();
  std::shared_ptr<fb::storage::InMemoryStorageBackend> objects =
      std::make_shared<fb::storage::InMemoryStorageBackend>();
  std::shared_ptr<fb::storage::Storage> storage = std::make_shared<fb::storage::Storage>(app, objects);
  StorageAvatarRepository repository{storage};
};

TEST_F(AvatarRepositoryTest, UploadsUpToTheLimitAndRefusesOneByteMoreBeforeSending) {
  // The filler is not an image, yet the upload succeeds: the repository goes by the size and the
  // declared type and leaves judging the content to the picker.
  const PickedImage atLimit{QByteArray(kMaxAvatarBytes, 'x'), "image/webp"};
  EXPECT_EQ(run(repository.upload("u1", "F1", atLimit)), "users/u1/avatar/F1.webp");
  const auto stored = objects->object(storage->bucket(), "users/u1/avatar/F1.webp");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data.size(), kMaxAvatarBytes);
  EXPECT_EQ(stored->metadata.contentType, "image/webp");

  // Taken after the accepted upload and compared again at the end. An equal count proves that
  // neither the oversized nor the GIF upload reached the backend.
  const std::size_t callsBefore = objects->calls().size();
  const PickedImage overLimit{QByteArray(kMaxAvatarBytes + 1, 'x'), "image/jpeg"};
  const AvatarFailure tooLarge = avatarFailure([&] { run(repository.upload("u1", "F2", overLimit)); });
  EXPECT_EQ(tooLarge, AvatarFailure(AvatarFailureCode::tooLarge));
  EXPECT_EQ(tooLarge.message(), "That photo is too large. Choose one under 5 MB.");
  EXPECT_EQ(avatarFailure([&] {
              run(repository.upload("u1", "F3", {QByteArray("GIF89a"), "image/gif"}));
            }),
            AvatarFailure(AvatarFailureCode::unsupportedType, QString("image/gif")));
  EXPECT_EQ(objects->calls().size(), callsBefore);
}

TEST_F(AvatarRepositoryTest, StorageFailuresBecomeTheirAvatarCodes) {
  // Arms the next upload to fail. The storage code travels on as the debug code, while the avatar
  // code depends on the operation: a failed upload gives uploadFailed, a failed removal further
  // down gives unknown.
  objects->failNext(fb::storage::StorageOperation::upload,
                    fb::storage::StorageException("unauthorized", "refused", 403));
  EXPECT_EQ(avatarFailure([&] {
              run(repository.upload("u1", "F1", {QByteArray("x"), "image/png"}));
            }),
            AvatarFailure(AvatarFailureCode::uploadFailed, QString("unauthorized")));

  // The bare call is the check, since an exception escaping from it would fail the test.
  run(repository.remove("users/u1/avatar/GONE.png"));  // already gone: done
  objects->failNext(fb::storage::StorageOperation::remove,
                    fb::storage::StorageException("retry-limit-exceeded", "down", 503));
  EXPECT_EQ(avatarFailure([&] { run(repository.remove("users/u1/avatar/F1.png")); }),
            AvatarFailure(AvatarFailureCode::unknown, QString("retry-limit-exceeded")));
}

// Hands out one scripted file, counting how often its bytes are read.
class ScriptedPhotoPicker final : public PhotoPicker {
 public:
  // Records the requested bounds first, so they can be checked whatever the outcome. A scripted
  // failure wins over scripted bytes, and with neither set the result is none, as when the user
  // cancels.
  QCoro::Task<std::optional<PickedFile>> pickImage(int maxWidth, int maxHeight) override {
    asked = {maxWidth, maxHeight};
    if (failure)
      throw PhotoPickerException(*failure);
    if (!bytes)
      co_return std::nullopt;
    // A copy, so the file handed out keeps its content when a test scripts new bytes. Asking for
    // the length leaves the read counter alone, which lets a test tell a size check from a real
    // read. The read callback captures this, so the picker must outlive the file.
    const QByteArray data = *bytes;
    co_return PickedFile{.path = "/home/ada/Pictures/" + name,
                         .name = name,
                         .mimeType = mimeType,
                         .length = [data] { return qint64(data.size()); },
                         .read =
                             [this, data] {
                               ++reads;
                               return data;
                             }};
  }

  std::optional<QByteArray> bytes;
  QString name = "photo.jpg";
  // The type the platform claims for the file. While it is unset, only the name and the content
  // can hint at one.
  std::optional<QString> mimeType;
  std::optional<QString> failure;
  std::pair<int, int> asked;
  int reads = 0;
};

class AvatarPickerTest : public ::testing::Test {
 protected:
  std::optional<PickedImage> pick() { return run(picker.pick()); }
  AvatarFailure pickFailure() {
    return avatarFailure([&] { run(picker.pick()); });
  }

  // Declared before the picker that is built from it, and shared so that tests can change the
  // script between picks.
  std::shared_ptr<ScriptedPhotoPicker> platform = std::make_shared<ScriptedPhotoPicker>();
  ImagePickerAvatarPicker picker{platform};
};

TEST_F(AvatarPickerTest, TheContentDecidesTheTypeWhateverTheName) {
  const QByteArray png = encoded("PNG");
  platform->bytes = png;
  platform->name = "holiday.jpg";
  const auto picked = pick();
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->contentType, "image/png");
  // The expected bytes come from the same stripping function, so this shows that stripping is
  // applied, not what it removes.
  EXPECT_EQ(picked->bytes, stripImageMetadata(png, "image/png"));
  EXPECT_EQ(platform->asked, std::make_pair(1024, 1024));

  // With neither an extension nor a reported type, only the content can lead to image/jpeg.
  platform->bytes = encoded("JPEG");
  platform->name = "noextension";
  EXPECT_EQ(pick()->contentType, "image/jpeg");
}

TEST_F(AvatarPickerTest, RefusedFilesNameTheirTypeForDiagnosis) {
  struct Case {
    QByteArray bytes;
    QString name;
    std::optional<QString> reported;
    std::optional<QString> debugCode;
  };
  // The debug code carries the best type known for the refused file. Nothing is reported for
  // notes.jpg, so its name supplies image/jpeg; the GIF's type comes from the platform; the names
  // scan.bmp and scan.TIFF yield none. The last row has a full eight-byte PNG signature followed
  // by rubbish, so it is recognised as PNG and then refused as malformed.
  const Case cases[] = {
      {"just some text", "notes.jpg", std::nullopt, QString("image/jpeg")},
      {encoded("BMP"), "scan.bmp", std::nullopt, std::nullopt},
      {"GIF89a....", "anim.gif", QString("image/gif"), QString("image/gif")},
      {"II*\0tiff", "scan.TIFF", std::nullopt, std::nullopt},
      {QByteArray("\x89PNG\r\n\x1a\n", 8) + "broken", "a.png", std::nullopt, QString("malformed image/png")},
  };
  for (const Case& c : cases) {
    platform->bytes = c.bytes;
    platform->name = c.name;
    platform->mimeType = c.reported;
    const AvatarFailure failure = pickFailure();
    EXPECT_EQ(failure.code(), AvatarFailureCode::unsupportedType) << c.name.toStdString();
    EXPECT_EQ(failure.debugCode(), c.debugCode) << c.name.toStdString();
    EXPECT_EQ(failure.message(), "Choose a JPEG, PNG or WebP photo.");
  }
}

TEST_F(AvatarPickerTest, AnOversizedFileIsRefusedBeforeItIsRead) {
  // These bytes are no image either, so a content check running first would have answered
  // unsupportedType.
  platform->bytes = QByteArray(kMaxAvatarBytes + 1, 'x');
  EXPECT_EQ(pickFailure(), AvatarFailure(AvatarFailureCode::tooLarge));
  EXPECT_EQ(platform->reads, 0);

  // Pads a real PNG to exactly the limit, which must still be accepted. The result is only
  // required not to exceed the limit, because stripping may shorten it.
  QByteArray atLimit = encoded("PNG");
  atLimit.append(QByteArray(kMaxAvatarBytes - atLimit.size(), '\0'));  // bytes after the image's end
  platform->bytes = atLimit;
  const auto picked = pick();
  ASSERT_TRUE(picked);
  // One read in total: the accepted file was read once and the refused one above not at all.
  EXPECT_EQ(platform->reads, 1);
  EXPECT_LE(picked->bytes.size(), kMaxAvatarBytes);
}

TEST_F(AvatarPickerTest, CancellingAndPlatformFailures) {
  // No bytes are scripted yet, so the platform returns none. That must come through as an empty
  // result, not as a failure.
  EXPECT_EQ(pick(), std::nullopt);
  platform->failure = "photo_access_denied";
  EXPECT_EQ(pickFailure(),
            AvatarFailure(AvatarFailureCode::permissionDenied, QString("photo_access_denied")));
  platform->failure = "already_active";
  EXPECT_EQ(pickFailure(), AvatarFailure(AvatarFailureCode::unknown, QString("already_active")));
}

TEST(AvatarPickerNames, ContentTypeForFileName) {
  // Only the part after the last dot counts, in any letter case. A name without a dot, an empty
  // extension and an unsupported type all give none.
  const std::pair<QString, std::optional<QString>> cases[] = {
      {"a.JPG", QString("image/jpeg")},
      {"a.b.jpeg", QString("image/jpeg")},
      {"a.png", QString("image/png")},
      {"a.WebP", QString("image/webp")},
      {"a.gif", std::nullopt},
      {"jpg", std::nullopt},
      {"a.", std::nullopt},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(ImagePickerAvatarPicker::contentTypeForFileName(name), expected) << name.toStdString();
}

// Code that handles failures in general sees the profile's failures as base::Failure: the sentence and
// what() as the diagnostic line.
TEST(ProfileFailures, AreBaseFailures) {
  struct Case {
    std::function<void()> raise;
    QString message;
    std::string what;
  };
  // A missing debug code is printed as null in the diagnostic line. The last row reads an empty
  // map, which fails because it has no uid.
  const Case cases[] = {
      {[] { throw AvatarFailure(AvatarFailureCode::tooLarge); },
       avatarFailureMessage(AvatarFailureCode::tooLarge),
       "AvatarFailure(code: AvatarFailureCode.tooLarge, debugCode: null)"},
      {[] { throw PhotoPickerException(QString("photo_access_denied")); }, "photo_access_denied",
       "photo_access_denied"},
      {[] { Profile::fromJson(fb::firestore::MapValue{}); }, "Profile without a uid",
       "Profile without a uid"},
  };
  for (const Case& c : cases)
    testing::expectBaseFailure(c.raise, c.message, c.what);
}

}  // namespace
}  // namespace larkspan::testing
