/*
 * Checks image type sniffing, metadata stripping and the small TIFF, PNG and CRC helpers against
 * images assembled byte by byte. Many tests are tables whose rows pair an input with the exact
 * output bytes or the exact failure message. The strip() helper sniffs the type before stripping,
 * while failureOf() takes the type from its caller and turns a thrown failure into its message.
 * Expected outputs come from the same builders as the inputs, so some tests pin literal bytes
 * instead and others decode pictures saved by Qt. The closing tests share one set of samples,
 * stripping them twice and then in truncated and altered forms.
 */
#include "core/media/image_metadata.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <functional>
#include <random>
#include <set>

#include "tests/unit/core_media/image_bytes.h"

namespace larkspan {
namespace {

using namespace larkspan::testing;

const QString kJpeg = QStringLiteral("image/jpeg");
const QString kPng = QStringLiteral("image/png");
const QString kWebp = QStringLiteral("image/webp");

// The failure message of a strip, or none when it succeeded.
std::optional<QString> failureOf(const QByteArray& input, const QString& type) {
  // Only ImageFormatFailure is turned into a value. Any other exception leaves this function and
  // fails the running test, so an unexpected error type cannot pass for a refusal.
  try {
    stripImageMetadata(input, type);
    return std::nullopt;
  } catch (const ImageFormatFailure& failure) {
    return failure.message();
  }
}

QByteArray strip(const QByteArray& input) {
  // The fixture must carry a signature the sniffer knows. The check is an EXPECT because the
  // ASSERT macros return without a value and do not compile in a function that returns one, so
  // value_or keeps the call going after a miss.
  const auto type = sniffImageContentType(input);
  EXPECT_TRUE(type.has_value());
  return stripImageMetadata(input, type.value_or(QString()));
}

int count(const QByteArray& haystack, const QByteArray& needle) {
  return int(haystack.count(needle));
}

// --- sniffing ---

TEST(SniffImageContentType, ReadsSignaturesOnly) {
  // Rows with embedded zero bytes give their length explicitly, since a QByteArray built from a
  // plain literal stops at the first zero. The accepted WebP row has a size field of zero, so
  // sniffing looks at the two tags and leaves the size to the stripper.
  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<QString> type;
  } cases[] = {
      {"jpeg, three bytes", bytes({0xFF, 0xD8, 0xFF}), kJpeg},
      {"jpeg, two bytes", bytes({0xFF, 0xD8}), std::nullopt},
      {"png signature", kPngSignature, kPng},
      {"png signature short by one", kPngSignature.left(7), std::nullopt},
      {"png signature with a changed byte", QByteArray("\x89PNG\r\n\x1a\r", 8), std::nullopt},
      {"webp", QByteArray("RIFF\0\0\0\0WEBP", 12), kWebp},
      {"webp, lower-case riff", QByteArray("riff\0\0\0\0WEBP", 12), std::nullopt},
      {"riff of another kind", QByteArray("RIFF\0\0\0\0WAVE", 12), std::nullopt},
      {"webp short by one", QByteArray("RIFF\0\0\0\0WEB", 11), std::nullopt},
      {"gif", QByteArray("GIF89a"), std::nullopt},
      {"empty", QByteArray(), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sniffImageContentType(c.bytes), c.type) << c.name;
}

TEST(StripImageMetadata, RefusesBytesOfAnotherType) {
  // One complete PNG serves as the wrong type in the first check and as the right one in the last,
  // which shows that the refusal comes from the mismatch and not from the bytes.
  const QByteArray png = kPngSignature + kIhdr + kIdat + kIend;
  EXPECT_EQ(failureOf(png, kJpeg), "The bytes are not image/jpeg");
  EXPECT_EQ(failureOf(jpeg({}), kWebp), "The bytes are not image/webp");
  // The bytes do carry a GIF signature, but the sniffer gives no type for them, so asking for
  // image/gif is refused as well. The message names the requested type, not the one found.
  EXPECT_EQ(failureOf("GIF89a", "image/gif"), "The bytes are not image/gif");
  EXPECT_EQ(failureOf(png, kPng), std::nullopt);
}

// --- the building blocks ---

TEST(Crc32, MatchesTheStandardCheckValues) {
  // The chunk() builder computes its checksums with this same crc32, so a wrong algorithm would
  // agree with itself in the PNG tests. These literals are the independent anchor. The second one
  // is the checksum stored at the end of every empty IEND chunk.
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("IEND"), 0xAE426082u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(OrientationTiff, IsTheTwentySixByteBlock) {
  // The block read in order: byte order MM, 42, directory offset 8, one entry, tag 0x0112 (274),
  // type 3, count 1, value 6 followed by two padding bytes, and a zero next-directory offset. That
  // is 8 + 2 + 12 + 4 = 26 bytes.
  EXPECT_EQ(orientationTiff(6),
            bytes({0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00,
                   0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // Reads each written block back, so the writer and the reader agree on the values 2 to 8. Value
  // 1 is left out because the strippers write no block for it.
  for (int v = 2; v <= 8; ++v) {
    const QByteArray block = orientationTiff(v);
    EXPECT_EQ(tiffOrientation(block, 0, block.size()), v);
  }
}

TEST(PngChunk, WrapsDataWithLengthTypeAndCrc) {
  const QByteArray made = pngChunk(orientationTiff(3));
  // 4 bytes of length, 4 of type, 26 of data and 4 of CRC make 38. The length field counts the
  // data alone, hence the 26 in the next check.
  ASSERT_EQ(made.size(), 38);
  EXPECT_EQ(made.left(8), bytes({0, 0, 0, 26}) + "eXIf");
  EXPECT_EQ(made, chunk("eXIf", orientationTiff(3)));
}

TEST(TiffOrientation, ReadsTheOrientationEntryOrGivesNone) {
  // The next lines damage one field each in an otherwise readable structure: bytes 4 to 7 hold the
  // directory offset, bytes 8 and 9 the entry count, and byte 3 the low half of the big-endian 42.
  QByteArray pastEnd = tiff(false, {{274, 3, 6}});
  pastEnd[4] = pastEnd[5] = pastEnd[6] = pastEnd[7] = char(0xFF);  // directory at 0xFFFFFFFF
  QByteArray tooManyEntries = tiff(true, {{0x0100, 3, 1}});
  tooManyEntries[8] = tooManyEntries[9] = char(0xFF);  // 65535 entries in a 26-byte structure
  QByteArray badMagic = tiff(true, {{274, 3, 6}});
  badMagic[3] = 43;

  // An unusable structure gives no orientation rather than a failure, so nullopt covers both
  // damage and absence. Values outside 1 to 8 and types other than 3 count as none. The first
  // entry with tag 274 settles the answer: a type 4 entry followed by a valid type 3 entry still
  // gives none.
  struct Case {
    const char* name;
    QByteArray tiff;
    std::optional<int> orientation;
  } cases[] = {
      {"little-endian", tiff(false, {{274, 3, 6}}), 6},
      {"big-endian", tiff(true, {{274, 3, 6}}), 6},
      {"after other entries", orientationExif(8, false), 8},
      {"value 1", tiff(true, {{274, 3, 1}}), 1},
      {"value 0", tiff(true, {{274, 3, 0}}), std::nullopt},
      {"value 9", tiff(false, {{274, 3, 9}}), std::nullopt},
      {"type long", tiff(false, {{274, 4, 6}}), std::nullopt},
      {"first orientation entry decides", tiff(true, {{274, 4, 6}, {274, 3, 6}}), std::nullopt},
      {"no orientation entry", tiff(true, {{0x0100, 3, 6}}), std::nullopt},
      {"directory offset past the end", pastEnd, std::nullopt},
      {"entries past the end", tooManyEntries, std::nullopt},
      {"bad magic", badMagic, std::nullopt},
      {"bad byte order", QByteArray("IM") + tiff(false, {{274, 3, 6}}).mid(2), std::nullopt},
      {"seven bytes", tiff(false, {{274, 3, 6}}).left(7), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tiffOrientation(c.tiff, 0, c.tiff.size()), c.orientation) << c.name;

  // Offsets count from the start of the structure, and the bounds are the caller's range.
  const QByteArray framed = "xyz" + tiff(true, {{274, 3, 5}}) + "tail";
  // The range starts at 3, after "xyz", and ends before "tail". The directory offset of 8
  // therefore means byte 11 of the whole array, and a reader counting from the array's start would
  // miss it.
  EXPECT_EQ(tiffOrientation(framed, 3, framed.size() - 4), 5);
  // The single entry occupies bytes 10 to 21 of the structure, so it needs a range of 22 bytes.
  // With 21 the last padding byte is outside, and the entry must not be read even though the array
  // itself goes on.
  EXPECT_EQ(tiffOrientation(framed, 3, 3 + 21), std::nullopt);  // the entry one byte short
  // A negative start or an end beyond the array is answered with none as well, so a bad range
  // never leads to a read.
  EXPECT_EQ(tiffOrientation(framed, -1, framed.size()), std::nullopt);
  EXPECT_EQ(tiffOrientation(framed, 3, framed.size() + 1), std::nullopt);
}

// --- JPEG ---

TEST(StripJpeg, WritesTheOrientationAfreshRightAfterTheStart) {
  // The source byte order must not show in the result: both inputs give the same big-endian block.
  // The comment segment comes first in the input, so the Exif segment is found behind something
  // that is dropped.
  for (bool bigEndian : {false, true}) {
    const QByteArray input =
        jpeg(segment(0xFE, "made by a camera") + exifApp1(orientationExif(6, bigEndian)));
    EXPECT_EQ(strip(input),
              bytes({0xFF, 0xD8}) + writtenOrientation(6) + kImageSegments + bytes({0xFF, 0xD9}))
        << (bigEndian ? "MM" : "II");
  }
  // With a JFIF header the orientation follows it.
  const QByteArray withJfif = jpeg(exifApp1(orientationExif(6, true)) + jfifApp0());
  // The input has Exif before JFIF, so the two change places here. A stripper that wrote the
  // orientation where it met the Exif segment would fail this check.
  EXPECT_EQ(strip(withJfif),
            bytes({0xFF, 0xD8}) + jfifApp0() + writtenOrientation(6) + kImageSegments + bytes({0xFF, 0xD9}));
}

TEST(StripJpeg, DropsMetadataAndKeepsWhatDecodingNeeds) {
  // The two ICC segments carry a sequence number and a total after the identifier, here 1 of 2 and
  // 2 of 2. A profile split this way is only usable when both parts survive in order, which the
  // table checks with a dropped comment between them.
  const QByteArray icc1 = segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x02", 14) + QByteArray(40, 'p'));
  const QByteArray icc2 = segment(0xE2, QByteArray("ICC_PROFILE\0\x02\x02", 14) + QByteArray(30, 'q'));
  const QByteArray adobe = segment(0xEE, QByteArray("Adobe\0\x64\0\0\0\0\x01", 12));
  // XMP shares marker E1 with Exif, so the marker alone does not tell them apart; the leading
  // identifier does.
  const QByteArray xmp = segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
  const QByteArray restartInterval = segment(0xDD, bytes({0, 4}));
  const QByteArray image = bytes({0xFF, 0xD8});
  const QByteArray end = bytes({0xFF, 0xD9});

  // Rules that are easy to break here: a damaged Exif directory means no orientation, not a
  // failure; the search goes on past an Exif segment without one and stops at the first that has
  // one. Extra fill bytes shrink to a single FF, while standalone markers pass through without a
  // length. An image that ends after its scan data gains the closing FF D9. A 2 x 2 thumbnail
  // takes 12 bytes, so removing it lowers the JFIF segment length from 28 to 16, the smallest
  // length accepted.
  struct Case {
    const char* name;
    QByteArray input;
    QByteArray expected;
  } cases[] = {
      {"orientation 1", jpeg(exifApp1(orientationExif(1, false))), jpeg({})},
      {"no orientation entry", jpeg(exifApp1(tiff(true, {{0x010F, 2, 0}}))), jpeg({})},
      {"orientation of type long", jpeg(exifApp1(tiff(false, {{274, 4, 6}}))), jpeg({})},
      {"orientation 9", jpeg(exifApp1(tiff(false, {{274, 3, 9}}))), jpeg({})},
      {"exif directory past the end", jpeg(exifApp1(QByteArray("MM\0\x2A\xFF\xFF\xFF\xFF", 8))), jpeg({})},
      {"second exif is read when the first has none",
       jpeg(exifApp1(tiff(true, {})) + exifApp1(orientationExif(3, false))),
       image + writtenOrientation(3) + kImageSegments + end},
      {"first orientation wins",
       jpeg(exifApp1(orientationExif(5, true)) + exifApp1(orientationExif(7, true))),
       image + writtenOrientation(5) + kImageSegments + end},
      {"xmp, comment and other application segments",
       jpeg(xmp + segment(0xFE, "hello") + segment(0xED, "Photoshop 3.0") + segment(0xE2, "MPF\0")),
       jpeg({})},
      {"split icc profile and adobe kept in place", jpeg(icc1 + segment(0xFE, "x") + icc2 + adobe),
       jpeg(icc1 + icc2 + adobe)},
      {"tables and restart interval kept", jpeg(restartInterval), jpeg(restartInterval)},
      {"fill bytes before a marker", jpeg(bytes({0xFF, 0xFF, 0xFF}) + restartInterval.mid(1)),
       jpeg(restartInterval)},
      {"standalone markers between segments", jpeg(bytes({0xFF, 0x01, 0xFF, 0xD4})),
       jpeg(bytes({0xFF, 0x01, 0xFF, 0xD4}))},
      {"data after the end of image", jpeg({}, "trailing garbage\xFF\xD9"), jpeg({})},
      {"ends right after the scan data", image + kImageSegments, jpeg({})},
      {"jfif thumbnail removed", jpeg(jfifApp0(2, 2)), jpeg(jfifApp0())},
      {"first usable jfif kept",
       jpeg(jfifApp0(1, 1) + segment(0xE0, QByteArray("JFIF\0\x02\x00\x00\0\x01\0\x01\0\0", 14))),
       jpeg(jfifApp0())},
      {"jfif shorter than 16 dropped, a later one used",
       jpeg(segment(0xE0, QByteArray("JFIF\0\x01\x02\x01\x00\x48\x01", 11)) + jfifApp0(1, 1)),
       jpeg(jfifApp0())},
      {"jfif shorter than 16 alone", jpeg(segment(0xE0, QByteArray("JFIF\0\x01\x02\x01", 8))), jpeg({})},
      {"jfif extension dropped", jpeg(segment(0xE0, QByteArray("JFXX\0\x10", 6) + QByteArray(20, 'x'))),
       jpeg({})},
  };
  // Comparing as spaced hex makes a mismatch print readable bytes, and the row name tells which
  // case failed.
  for (const Case& c : cases)
    EXPECT_EQ(strip(c.input).toHex(' '), c.expected.toHex(' ')) << c.name;
}

// The complete list of structural failures the damage test accepts. The "The bytes are not ..."
// message is absent on purpose, because that test sniffs each input first and a type mismatch
// there would be an error. A new failure message in the stripper has to be added here.
const std::set<QString> kMessages = {
    "Expected a JPEG marker",          "The JPEG ends inside a marker",    "Unexpected JPEG marker",
    "The JPEG ends inside a segment",  "A JPEG segment runs past the end", "The JPEG has no image data",
    "The PNG ends inside a chunk",     "A PNG chunk runs past the end",    "The PNG is incomplete",
    "The WebP size runs past the end", "A WebP chunk runs past the end",   "The WebP has no image data",
};

TEST(StripJpeg, FailsOnMalformedStructure) {
  const QByteArray start = bytes({0xFF, 0xD8});
  // A segment's length counts its own two bytes, so 0 and 1 are impossible and are reported like a
  // length that runs too far. The scan header row declares 12 bytes with only 3 present, length
  // field included. Missing image data is reported both when the end marker comes too early and
  // when the bytes simply stop after a whole segment.
  struct Case {
    const char* name;
    QByteArray input;
    const char* message;
  } cases[] = {
      {"only the start and one FF", bytes({0xFF, 0xD8, 0xFF}), "The JPEG ends inside a marker"},
      {"ends among fill bytes", start + kQuantTable + bytes({0xFF, 0xFF, 0xFF}),
       "The JPEG ends inside a marker"},
      {"start and end only", bytes({0xFF, 0xD8, 0xFF, 0xD9}), "The JPEG has no image data"},
      {"no scan before the end of image", start + kQuantTable + kFrame + bytes({0xFF, 0xD9}),
       "The JPEG has no image data"},
      {"no scan before the end of the bytes", start + kQuantTable, "The JPEG has no image data"},
      {"stray byte between segments", start + kQuantTable + "\x12" + kScan, "Expected a JPEG marker"},
      {"marker code 00", start + bytes({0xFF, 0x00}) + kScan, "Unexpected JPEG marker"},
      {"second start of image", start + bytes({0xFF, 0xD8}) + kScan, "Unexpected JPEG marker"},
      {"one length byte", start + bytes({0xFF, 0xC4, 0x00}), "The JPEG ends inside a segment"},
      {"no length byte", start + bytes({0xFF, 0xC4}), "The JPEG ends inside a segment"},
      {"segment length 1", start + bytes({0xFF, 0xC4, 0x00, 0x01}) + kScan,
       "A JPEG segment runs past the end"},
      {"segment length 0", start + bytes({0xFF, 0xE1, 0x00, 0x00}) + kScan,
       "A JPEG segment runs past the end"},
      {"segment length FFFF", start + bytes({0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'}),
       "A JPEG segment runs past the end"},
      {"scan header past the end", start + bytes({0xFF, 0xDA, 0x00, 0x0C, 1}),
       "A JPEG segment runs past the end"},
  };
  // failureOf gives nullopt when stripping succeeds, and that never equals a message, so a row
  // also fails if its malformed input is accepted.
  for (const Case& c : cases)
    EXPECT_EQ(failureOf(c.input, kJpeg), QString(c.message)) << c.name;
}

// A picture as a real encoder writes it, with camera metadata added, still decodes after stripping, and a
// decoder sees the written orientation.
TEST(StripJpeg, OutputDecodesWithItsOrientation) {
  // The sides differ so that a decoder which applied the rotation would return 16 x 24 and fail
  // the size check at the end.
  QImage picture(24, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray encoded;
  QBuffer sink(&encoded);
  ASSERT_TRUE(picture.save(&sink, "JPEG"));
  const QByteArray camera = exifApp1(orientationExif(6, false)) + segment(0xFE, "camera serial 1234");
  // The first two bytes are the start-of-image marker. The camera segments go directly behind it,
  // ahead of whatever header the encoder wrote.
  const QByteArray input = encoded.left(2) + camera + encoded.mid(2);

  const QByteArray stripped = strip(input);
  EXPECT_EQ(count(stripped, "camera serial"), 0);
  QBuffer source(const_cast<QByteArray*>(&stripped));
  QImageReader reader(&source, "JPEG");
  EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationRotate90);
  // The transformation is checked as metadata above. The pixels are then read unrotated, so their
  // size can be compared with the original picture.
  reader.setAutoTransform(false);
  const QImage decoded = reader.read();
  ASSERT_FALSE(decoded.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(decoded.size(), picture.size());
}

// --- PNG ---

TEST(StripPng, KeepsImageChunksByteForByteAndRewritesTheOrientation) {
  QByteArray wrongCrc = chunk("gAMA", bytes({0, 0, 0xB1, 0x8F}));
  wrongCrc[wrongCrc.size() - 1] ^= 0x55;  // the stored CRC is passed on, not checked or mended
  // Covers the three text chunk types, the time chunk and an unknown private one. The first table
  // row places this run both before and after the image data, so dropping must work on either
  // side.
  const QByteArray text = chunk("tEXt", QByteArray("Comment\0hello", 13)) +
                          chunk("zTXt", QByteArray("Author\0\0xx", 10)) +
                          chunk("iTXt", QByteArray("GPS\0\0\0\0place", 12)) +
                          chunk("tIME", bytes({7, 233, 1, 2, 3, 4, 5})) + chunk("prVt", "private");
  const QByteArray physical = chunk("pHYs", bytes({0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));
  const QByteArray written = pngChunk(orientationTiff(3));

  // The orientation chunk belongs right after IHDR, yet one row supplies it after IDAT. The
  // stripper therefore cannot simply copy chunks as they come: the orientation has to be known
  // before anything after the header is final. Note that pHYs is kept but moves behind the written
  // chunk.
  struct Case {
    const char* name;
    QByteArray input;
    QByteArray expected;
  } cases[] = {
      {"text, time and private chunks dropped",
       kPngSignature + kIhdr + text + wrongCrc + kIdat + text + kIend,
       kPngSignature + kIhdr + wrongCrc + kIdat + kIend},
      {"exif orientation 3 right after the header",
       kPngSignature + kIhdr + physical + kIdat + chunk("eXIf", orientationExif(3, false)) + kIend,
       kPngSignature + kIhdr + written + physical + kIdat + kIend},
      {"exif with the Exif prefix",
       kPngSignature + kIhdr + chunk("eXIf", QByteArray("Exif\0\0", 6) + orientationExif(3, true)) + kIdat +
           kIend,
       kPngSignature + kIhdr + written + kIdat + kIend},
      {"exif orientation 1", kPngSignature + kIhdr + chunk("eXIf", orientationExif(1, true)) + kIdat + kIend,
       kPngSignature + kIhdr + kIdat + kIend},
      {"chunks before the header", kPngSignature + text + kIhdr + kIdat + kIend,
       kPngSignature + kIhdr + kIdat + kIend},
      {"bytes after the end", kPngSignature + kIhdr + kIdat + kIend + "junk" + chunk("tEXt", "a\0b"),
       kPngSignature + kIhdr + kIdat + kIend},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strip(c.input).toHex(' '), c.expected.toHex(' ')) << c.name;
}

TEST(StripPng, FailsOnMalformedStructure) {
  // The 16 filler bytes leave enough room for a minimal chunk, so the input gets past the "ends
  // inside a chunk" check and fails on its declared length instead.
  QByteArray hugeChunk;
  put32(hugeChunk, 0xFFFFFFFF);
  hugeChunk += "IDAT" + QByteArray(16, 'x');
  // Length, type and CRC take 12 bytes, which separates the two chunk failures. Eleven remaining
  // bytes cannot hold a chunk at all. The IDAT fixture is 22 bytes, so with one cut off its frame
  // is readable but its 10 data bytes plus 12 no longer fit. An IEND alone is not enough either:
  // IHDR must come before IDAT.
  struct Case {
    const char* name;
    QByteArray input;
    const char* message;
  } cases[] = {
      {"no IEND", kPngSignature + kIhdr + kIdat, "The PNG is incomplete"},
      {"signature only", kPngSignature, "The PNG is incomplete"},
      {"only dropped chunks", kPngSignature + chunk("tEXt", "a\0b") + chunk("IEND", {}),
       "The PNG is incomplete"},
      {"data before the header", kPngSignature + kIdat + kIhdr + kIend, "The PNG is incomplete"},
      {"eleven bytes left", kPngSignature + kIhdr + kIdat.left(11), "The PNG ends inside a chunk"},
      {"chunk length FFFFFFFF", kPngSignature + kIhdr + hugeChunk, "A PNG chunk runs past the end"},
      {"chunk one byte short", kPngSignature + kIhdr + kIdat.chopped(1), "A PNG chunk runs past the end"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureOf(c.input, kPng), QString(c.message)) << c.name;
}

TEST(StripPng, OutputOfARealEncoderStillDecodes) {
  // Partly transparent pixels that vary in both directions would reveal a lost alpha channel or
  // shifted rows. The largest components are 160 and 180, inside the 0 to 255 range.
  QImage picture(9, 7, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgba(x * 20, y * 30, 90, 200));
  }
  QByteArray encoded;
  QBuffer sink(&encoded);
  ASSERT_TRUE(picture.save(&sink, "PNG"));
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk (4 + 4 + 13 + 4), so the text chunk
  // lands between the header and whatever follows.
  const QByteArray input =
      encoded.left(33) + chunk("tEXt", QByteArray("Location\0home", 13)) + encoded.mid(33);

  const QByteArray stripped = strip(input);
  EXPECT_EQ(count(stripped, "Location"), 0);
  // PNG is lossless, so the pixels must match exactly. The conversion brings the decoded image to
  // the same format first, because images in different formats do not compare equal.
  EXPECT_EQ(QImage::fromData(stripped, "PNG").convertToFormat(QImage::Format_ARGB32), picture);
}

// --- WebP ---

TEST(StripWebp, RewritesTheExtendedHeaderAndTheOrientation) {
  const QByteArray xmp = riffChunk("XMP ", "<x:xmpmeta/>");
  const QByteArray exif8 = riffChunk("EXIF", orientationExif(8, false));
  const QByteArray written8 = riffChunk("EXIF", orientationTiff(8));
  const QByteArray alpha = riffChunk("ALPH", "abc");

  // In the VP8X flags, 20 announces ICC, 08 Exif and 04 XMP. 2C therefore becomes 28 when an
  // orientation is written and 20 when none is; the animated row goes from 02 to 0A, because the
  // bit follows what is written, not what the input claimed. A file without VP8X has nowhere to
  // announce Exif, so its orientation is dropped.
  struct Case {
    const char* name;
    QByteArray input;
    QByteArray expected;
  } cases[] = {
      {"flags 2C with orientation 8", webp(vp8x(0x2C) + kIccp + kVp8 + exif8 + xmp),
       webp(vp8x(0x28) + kIccp + kVp8 + written8)},
      {"exif with the Exif prefix",
       webp(vp8x(0x2C) + kIccp + kVp8 +
            riffChunk("EXIF", QByteArray("Exif\0\0", 6) + orientationExif(8, true))),
       webp(vp8x(0x28) + kIccp + kVp8 + written8)},
      {"flags 2C without orientation",
       webp(vp8x(0x2C) + kIccp + kVp8 + riffChunk("EXIF", tiff(true, {})) + xmp),
       webp(vp8x(0x20) + kIccp + kVp8)},
      {"orientation 1", webp(vp8x(0x08) + kVp8 + riffChunk("EXIF", orientationExif(1, true))),
       webp(vp8x(0x00) + kVp8)},
      {"simple webp never gains exif", webp(kVp8 + exif8), webp(kVp8)},
      {"lossless webp never gains exif", webp(riffChunk("VP8L", "lossless") + exif8),
       webp(riffChunk("VP8L", "lossless"))},
      {"alpha and unknown chunks", webp(vp8x(0x10) + alpha + riffChunk("UNKN", "zz") + kVp8),
       webp(vp8x(0x10) + alpha + kVp8)},
      {"animation",
       webp(vp8x(0x02) + riffChunk("ANIM", bytes({0, 0, 0, 0, 0, 0})) + riffChunk("ANMF", "frame") + exif8),
       webp(vp8x(0x0A) + riffChunk("ANIM", bytes({0, 0, 0, 0, 0, 0})) + riffChunk("ANMF", "frame") +
            written8)},
      {"trailing bytes after the riff size", webp(vp8x(0x00) + kVp8, "trailing"), webp(vp8x(0x00) + kVp8)},
      {"partial chunk header at the riff end", webp(kVp8 + "EXIF\x01"), webp(kVp8)},
  };
  for (const Case& c : cases) {
    const QByteArray out = strip(c.input);
    EXPECT_EQ(out.toHex(' '), c.expected.toHex(' ')) << c.name;
    // Rebuilds the little-endian RIFF size from bytes 4 to 7, which must equal the file size minus
    // the 8 bytes of tag and size field. The top byte is widened to 64 bits before the shift,
    // since a value of 0x80 or more would not fit an int.
    EXPECT_EQ(
        qint64(uchar(out[4])) | (uchar(out[5]) << 8) | (uchar(out[6]) << 16) | (qint64(uchar(out[7])) << 24),
        out.size() - 8)
        << c.name;
  }
}

TEST(StripWebp, FailsOnHostileSizes) {
  // Overwrites only the four size bytes, so everything else in the file stays well formed.
  auto withRiffSize = [](QByteArray file, quint32 size) {
    QByteArray field;
    put32(field, size, false);
    return file.replace(4, 4, field);
  };
  QByteArray hugeChunk("VP8 ");
  put32(hugeChunk, 0xFFFFFFFF, false);
  hugeChunk += "payload";
  // Adding 8 to FFFFFFF8 in 32 bits would wrap to 0 and look harmless, so the sum needs a wider
  // type. webp(kVp8) is 32 bytes: a size of 25 claims 33. A size of 17 ends the RIFF at byte 25
  // while the VP8 payload reaches byte 31, and the appended padding makes sure only the RIFF limit
  // can catch it.
  struct Case {
    const char* name;
    QByteArray input;
    const char* message;
  } cases[] = {
      {"riff size near 2^32", withRiffSize(webp(kVp8), 0xFFFFFFF8), "The WebP size runs past the end"},
      {"riff size FFFFFFFF", withRiffSize(webp(kVp8), 0xFFFFFFFF), "The WebP size runs past the end"},
      {"riff size one past the end", withRiffSize(webp(kVp8), quint32(webp(kVp8).size() - 7)),
       "The WebP size runs past the end"},
      {"riff size below 4", withRiffSize(webp(kVp8), 3), "The WebP size runs past the end"},
      {"chunk size FFFFFFFF", webp(hugeChunk), "A WebP chunk runs past the end"},
      {"chunk past the riff end though inside the bytes", withRiffSize(webp(kVp8), 4 + 8 + 5) + "padding",
       "A WebP chunk runs past the end"},
      {"no image chunk", webp(vp8x(0x08) + riffChunk("EXIF", orientationExif(6, true))),
       "The WebP has no image data"},
      {"no chunk at all", webp({}), "The WebP has no image data"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureOf(c.input, kWebp), QString(c.message)) << c.name;
}

// --- over every fixture ---

QList<QByteArray> wellFormedSamples() {
  // Each sample has to strip without failing, because the repeat test does not catch exceptions.
  // Between them they cover trailing bytes, a JPEG without an end marker, chunks before IHDR, and
  // WebP with and without the extended header.
  return {
      jpeg(jfifApp0(2, 1) + exifApp1(orientationExif(6, true)) + segment(0xFE, "c") +
           segment(0xDD, bytes({0, 4}))),
      jpeg(exifApp1(orientationExif(6, false)), "after"),
      bytes({0xFF, 0xD8}) + kImageSegments,
      kPngSignature + chunk("tEXt", "a\0b") + kIhdr + chunk("eXIf", orientationExif(7, true)) + kIdat +
          kIend + "x",
      kPngSignature + kIhdr + kIdat + kIend,
      webp(vp8x(0x2C) + kIccp + kVp8 + riffChunk("EXIF", orientationExif(8, false)) + riffChunk("XMP ", "x"),
           "tail"),
      webp(kVp8 + riffChunk("EXIF", orientationExif(8, false))),
  };
}

TEST(StripImageMetadata, StrippingTwiceChangesNothingMore) {
  for (const QByteArray& sample : wellFormedSamples()) {
    // The second pass reads what the first one wrote, including the rewritten orientation, the
    // shortened JFIF header and the adjusted VP8X flags, so it also proves that the stripper
    // accepts its own output.
    const QByteArray once = strip(sample);
    EXPECT_EQ(strip(once).toHex(' '), once.toHex(' ')) << sample.toHex(' ').toStdString();
  }
}

// Every prefix and many corruptions of well-formed files either strip or fail with a known message; none
// reads outside its input (run under a sanitizer to see that part).
TEST(StripImageMetadata, DamagedInputFailsCleanly) {
  // The seed is fixed and the generator's sequence is defined by the C++ standard, so a failing
  // input comes up again on the next run. Plain remainders keep it that way, as the library's
  // distributions may differ between implementations.
  std::mt19937 random(20240611);
  auto check = [](const QByteArray& input) {
    const auto type = sniffImageContentType(input);
    // Damage to the signature leaves nothing to strip, so such inputs are skipped. This also
    // covers the shortest prefixes.
    if (!type)
      return;
    // A copy of exactly the damaged size, so that a read past it is a read past the allocation.
    const QByteArray exact(input.constData(), input.size());
    const std::optional<QString> failure = failureOf(exact, *type);
    if (failure) {
      EXPECT_TRUE(kMessages.count(*failure)) << failure->toStdString();
    }
  };
  for (const QByteArray& sample : wellFormedSamples()) {
    // The upper bound is included, so the last round checks the undamaged sample.
    for (qsizetype n = 0; n <= sample.size(); ++n)
      check(sample.left(n));
    for (int i = 0; i < 2000; ++i) {
      QByteArray damaged = sample;
      // One to three changes for each copy. Positions may coincide, in which case fewer bytes
      // differ.
      const int changes = 1 + int(random() % 3);
      for (int k = 0; k < changes; ++k) {
        const auto at = qsizetype(random() % quint32(damaged.size()));
        // Half of the changes pick one of these boundary values, which turn length fields into
        // very small or very large ones far more often than a random byte would.
        static const char kHostile[] = {'\x00', '\x01', '\x7F', '\xFF'};
        damaged[at] = (random() % 2) ? kHostile[random() % 4] : char(random());
      }
      check(damaged);
    }
  }
}

}  // namespace
}  // namespace larkspan
