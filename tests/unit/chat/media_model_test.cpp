/*
 * Checks the value types behind chat attachments, mostly through tables of input and expected
 * result. PendingMedia covers an item before it is sent: its checks, its JSON form and its storage
 * path. MediaItem covers the stored record read back from a map of loosely typed fields. Free
 * functions judge attachment names, recognise a format from its first bytes and write size and
 * duration labels. The tests share no state, and where several rules could apply, the cases fix
 * which one answers.
 */
#include "features/chat/domain/chat_json_error.h"
#include "features/chat/domain/media_item.h"
#include "features/chat/domain/pending_media.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

#include <cmath>

namespace larkspan {
namespace {

// Builds an item with a fixed id of 20 characters, so that the JSON and path tests can spell it
// out. The name is left out by default, which matters to the file kind but not to photos.
PendingMedia item(MediaKind kind, const QString& extension, const QString& type, qint64 bytes,
                  std::optional<QString> name = std::nullopt) {
  return PendingMedia{.mediaId = QString(20, 'M'),
                      .kind = kind,
                      .extension = extension,
                      .contentType = type,
                      .bytes = bytes,
                      .source = MediaSourceKind::file,
                      .fileName = std::move(name)};
}

TEST(PendingMediaError, RulesInOrder) {
  const QString bin = QStringLiteral("bin"), octets = QStringLiteral("application/octet-stream");
  // The expected sentence shows which rule answers first: the combination of kind, extension and
  // content type is checked before the size. The limits are binary and inclusive: 50 MB is 50 *
  // 1024 * 1024 = 52'428'800 bytes, 20 MB is 20'971'520 and 2 GB is 2'147'483'648. The last does
  // not fit in a signed 32-bit integer, so the byte count must stay 64 bits wide.
  struct Case {
    const char* name;
    PendingMedia media;
    std::optional<QString> error;
  } cases[] = {
      {"photo at the limit", item(MediaKind::image, "jpg", "image/jpeg", 52'428'800), std::nullopt},
      {"photo over", item(MediaKind::image, "jpg", "image/jpeg", 52'428'801), "Photos can be up to 50 MB."},
      {"file at the limit", item(MediaKind::file, bin, octets, 52'428'800, "a.pdf"), std::nullopt},
      {"file over", item(MediaKind::file, bin, octets, 52'428'801, "a.pdf"), "Files can be up to 50 MB."},
      {"voice over", item(MediaKind::voice, "m4a", "audio/mp4", 20'971'521),
       "Voice notes can be up to 20 MB."},
      {"video at 2 GiB", item(MediaKind::video, "mp4", "video/mp4", 2'147'483'648), std::nullopt},
      {"video over", item(MediaKind::video, "mp4", "video/mp4", 2'147'483'649), "Videos can be up to 2 GB."},
      {"unknown extension", item(MediaKind::image, "gif", "image/gif", 5),
       "That kind of file cannot be sent."},
      {"kind not the row's", item(MediaKind::video, "jpg", "image/jpeg", 5),
       "That kind of file cannot be sent."},
      {"type not the row's", item(MediaKind::image, "jpg", "image/png", 5),
       "That kind of file cannot be sent."},
      {"bad type beats empty", item(MediaKind::image, "jpg", "image/png", 0),
       "That kind of file cannot be sent."},
      {"empty beats limit", item(MediaKind::image, "jpg", "image/jpeg", 0), "That file is empty."},
      {"unnamed file", item(MediaKind::file, bin, octets, 5), "That file needs a name."},
      {"photo without a name", item(MediaKind::image, "png", "image/png", 5), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.media.error(), c.error) << c.name;
}

TEST(AttachmentName, Table) {
  // A name must hold something besides spaces, be at most 180 characters long and contain no
  // slash, backslash or control character, 0x7F included. "." and ".." are refused because they
  // name directories, while "..." is an ordinary name. Spaces around a real name are accepted.
  struct Case {
    std::optional<QString> name;
    bool valid;
  } cases[] = {
      {std::nullopt, false},
      {QStringLiteral(""), false},
      {QStringLiteral("   "), false},
      {QStringLiteral("."), false},
      {QStringLiteral(".."), false},
      {QStringLiteral("a/b"), false},
      {QStringLiteral("a\\b"), false},
      {QStringLiteral("a\tb"), false},
      {QStringLiteral("a") + QChar(0x7F), false},
      {QString(180, 'n'), true},
      {QString(181, 'n'), false},
      {QStringLiteral(" report.pdf "), true},
      {QStringLiteral("..."), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validAttachmentName(c.name), c.valid) << c.name.value_or("<none>").toStdString();
}

TEST(MediaExtension, FromHeads) {
  // Builds the 16-byte start of an MP4-style file: a 4-byte box size, "ftyp", the 4-byte brand and
  // 4 zero bytes. The literal is split in two because the compiler would otherwise read the "f" of
  // "ftyp" as another digit of \x18. The lengths are passed explicitly because the data starts
  // with zero bytes, where a C string would end.
  auto ftyp = [](const char* brand) {
    return QByteArray(
               "\0\0\0\x18"
               "ftyp",
               8) +
           QByteArray(brand, 4) + QByteArray(4, 0);
  };
  // Heads containing zero bytes need an explicit length here too. A head that is too short gives
  // no extension rather than a guess: two bytes of a JPEG, or 11 bytes of a WebP whose tag is cut
  // to "WEB". "RIFF" alone does not decide either, since WAVE uses the same container.
  struct Case {
    QByteArray head;
    std::optional<QString> extension;
  } cases[] = {
      {QByteArray("\xFF\xD8\xFF\xE0"), "jpg"},
      {QByteArray("\xFF\xD8"), std::nullopt},
      {QByteArray("\x89PNG\r\n\x1A\n", 8), "png"},
      {QByteArray("RIFF\0\0\0\0WEBP", 12), "webp"},
      {QByteArray("RIFF\0\0\0\0WAVE", 12), std::nullopt},
      {QByteArray("RIFF\0\0\0\0WEB", 11), std::nullopt},
      {QByteArray("\x1A\x45\xDF\xA3"), "webm"},
      {QByteArray("OggS"), "ogg"},
      {QByteArray("\xFF\xF1"), "aac"},
      {QByteArray("\xFF\xF9"), "aac"},
      {ftyp("qt  "), "mov"},
      {ftyp("M4A "), "m4a"},
      {ftyp("isom"), "mp4"},
      {ftyp("mp42"), "mp4"},
      // Still images in the same container are not videos.
      {ftyp("heic"), std::nullopt},
      {ftyp("heix"), std::nullopt},
      {ftyp("mif1"), std::nullopt},
      {ftyp("msf1"), std::nullopt},
      {ftyp("avif"), std::nullopt},
      {QByteArray("plain text"), std::nullopt},
      {QByteArray(), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mediaExtensionOf(c.head), c.extension) << c.head.toHex().constData();
}

TEST(MediaLabels, SizesAndDurations) {
  EXPECT_EQ(attachmentSizeLabel(1023), QStringLiteral("1023 B"));
  EXPECT_EQ(attachmentSizeLabel(1024), QStringLiteral("1.0 KB"));
  // The unit is chosen from the byte count before rounding: 1'048'575 is still below 1 MB, and
  // 1023.999 KB rounds to "1024.0 KB". MB is the largest unit used, so 2 GiB reads as "2048.0 MB".
  EXPECT_EQ(attachmentSizeLabel(1'048'575), QStringLiteral("1024.0 KB"));
  EXPECT_EQ(attachmentSizeLabel(1'048'576), QStringLiteral("1.0 MB"));
  EXPECT_EQ(attachmentSizeLabel(2'147'483'648), QStringLiteral("2048.0 MB"));
  using std::chrono::milliseconds;
  // Part seconds are dropped, not rounded: 65.9 s gives 1:05. Minutes do not roll over into hours.
  // 400'000'000 ms would be 6666:40 and is capped at 5999:59, and a negative duration counts as
  // zero.
  EXPECT_EQ(durationLabel(milliseconds(65'900)), QStringLiteral("1:05"));
  EXPECT_EQ(durationLabel(milliseconds(3'600'000)), QStringLiteral("60:00"));
  EXPECT_EQ(durationLabel(milliseconds(400'000'000)), QStringLiteral("5999:59"));
  EXPECT_EQ(durationLabel(milliseconds(-5)), QStringLiteral("0:00"));
}

TEST(PendingMediaJson, KeepsNullKeysAndRoundTrips) {
  const PendingMedia media = item(MediaKind::image, "jpg", "image/jpeg", 7);
  const QByteArray json = media.toJson();
  // Compared as bytes, so the order of the keys is fixed as well, and unset fields are written as
  // null instead of being left out.
  EXPECT_EQ(json,
            QByteArray("{\"mediaId\":\"MMMMMMMMMMMMMMMMMMMM\",\"kind\":\"image\",\"extension\":\"jpg\","
                       "\"contentType\":\"image/jpeg\",\"bytes\":7,\"source\":\"file\",\"fileName\":null,"
                       "\"path\":null,\"durationMs\":null,\"width\":null,\"height\":null}"));
  EXPECT_EQ(PendingMedia::fromJson(QJsonDocument::fromJson(json).object()), media);
  // A kind that is not known throws; it is not replaced by a default.
  EXPECT_THROW(
      PendingMedia::fromJson(QJsonDocument::fromJson(R"({"mediaId":"m","kind":"sticker","extension":"jpg",
      "contentType":"image/jpeg","bytes":1,"source":"file"})")
                                 .object()),
      ChatJsonError);
  // The arguments are circle, message and folder, but in the path the folder comes before the
  // message.
  EXPECT_EQ(media.storagePath("c1", "m1", "posts"),
            QStringLiteral("circles/c1/posts/m1/MMMMMMMMMMMMMMMMMMMM.jpg"));
}

}  // namespace
}  // namespace larkspan

namespace larkspan {
namespace {

TEST(MediaItemRead, RequiredFieldsAndLenientNumbers) {
  // Numbers may arrive as reals or integers: 640.9 is cut to 640. A null duration and a missing
  // one both mean absent, while bytes is not optional and falls back to 0.
  const QVariantMap fields{{"messageId", "m1"},
                           {"kind", "video"},
                           {"status", "ready"},
                           {"width", 640.9},
                           {"height", 360},
                           {"durationMs", QVariant()},
                           {"thumbPath", "circles/c/media/t.jpg"}};
  const MediaItem item = MediaItem::fromFields("x", fields);
  EXPECT_EQ(item.id, "x");
  EXPECT_EQ(item.kind, MediaKind::video);
  EXPECT_EQ(item.width, 640);
  EXPECT_EQ(item.height, 360);
  EXPECT_EQ(item.durationMs, std::nullopt);
  EXPECT_EQ(item.bytes, 0);  // missing reads as 0
  // A record that is still processing is refused as a whole, just like one without a kind. Each
  // case changes one field of a valid map, so that field must be the cause.
  QVariantMap processing = fields;
  processing["status"] = "processing";
  EXPECT_THROW(MediaItem::fromFields("x", processing), ChatJsonError);
  QVariantMap kindless = fields;
  kindless.remove("kind");
  EXPECT_THROW(MediaItem::fromFields("x", kindless), ChatJsonError);
}

TEST(MediaItemRead, ARealWithNoWholeNumberInRangeReadsAsAbsent) {
  // Converting a real that does not fit a 64-bit integer is undefined behaviour in C++, so the
  // range has to be checked before the cast. The values cover too large, too small, not a number,
  // and 2^63, which is one past the largest 64-bit integer.
  const QVariantMap fields{{"messageId", "m1"},
                           {"kind", "image"},
                           {"status", "ready"},
                           {"width", 4.8e32},
                           {"height", -1e300},
                           {"durationMs", std::nan("")},
                           {"bytes", 9223372036854775808.0}};
  const MediaItem item = MediaItem::fromFields("x", fields);
  EXPECT_EQ(item.width, std::nullopt);
  EXPECT_EQ(item.height, std::nullopt);
  EXPECT_EQ(item.durationMs, std::nullopt);
  EXPECT_EQ(item.bytes, 0);
  QVariantMap edge = fields;
  // Doubles of this size are 1024 apart, so this is -2^63 + 1024, and it converts exactly.
  edge["width"] = -9223372036854774784.0;  // the first double inside the range
  // Cut towards zero to -2; rounding down would give -3.
  edge["height"] = -2.9;
  EXPECT_EQ(MediaItem::fromFields("x", edge).width, -9223372036854774784LL);
  EXPECT_EQ(MediaItem::fromFields("x", edge).height, -2);
}

}  // namespace
}  // namespace larkspan
