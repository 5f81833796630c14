/*
 * Removes metadata from JPEG, PNG and WebP images by walking their segments or chunks.
 * stripImageMetadata checks the signature and picks the walker for the format. Each walker records
 * the pieces to keep as offsets into the input and takes the orientation out of the Exif data
 * through tiffOrientation. Only after the walk does it put the output together in an Assembly,
 * where a small block from orientationTiff replaces the old Exif data if the picture is turned.
 * Damage throws before anything is returned.
 */
#include "core/media/image_metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace larkspan {

ImageFormatFailure::ImageFormatFailure(const QString& message) : base::Failure(message) {}

namespace {

// Every offset below is a qint64: a stated length of up to 2^32 - 1 added to an offset can never wrap, and
// every read is preceded by a check of offset + width against the end.

const QString kJpeg = QStringLiteral("image/jpeg");
const QString kPng = QStringLiteral("image/png");
const QString kWebp = QStringLiteral("image/webp");

// The lengths are spelled out because several of these texts contain NUL bytes, at which a view
// made from a plain literal would stop.
constexpr std::string_view kExifHeader("Exif\0\0", 6);
constexpr std::string_view kJfifIdentifier("JFIF\0", 5);
constexpr std::string_view kIccProfileIdentifier("ICC_PROFILE\0", 12);
constexpr std::string_view kAdobeIdentifier("Adobe", 5);
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

constexpr int kOrientationTag = 274;
constexpr int kTiffShort = 3;

[[noreturn]] void fail(const char* message) {
  throw ImageFormatFailure(QString::fromLatin1(message));
}

// A view that owns nothing, so the bytes must outlive it. at, u16, u32 and fourCc do not check
// bounds and rely on the caller; startsWith and find check against the end themselves.
class Reader {
 public:
  explicit Reader(QByteArrayView bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  qint64 size() const { return size_; }
  unsigned char at(qint64 i) const { return data_[i]; }

  // The bytes 01 12 read as 0x0112 = 274 big-endian and as 0x1201 = 4609 little-endian.
  quint32 u16(qint64 i, bool bigEndian) const {
    return bigEndian ? (quint32(data_[i]) << 8) | data_[i + 1] : (quint32(data_[i + 1]) << 8) | data_[i];
  }
  quint32 u32(qint64 i, bool bigEndian) const {
    return bigEndian ? (quint32(u16(i, true)) << 16) | u16(i + 2, true)
                     : (quint32(u16(i + 2, false)) << 16) | u16(i, false);
  }

  // Whether the bytes [offset, end) begin with prefix.
  bool startsWith(qint64 offset, qint64 end, std::string_view prefix) const {
    const auto length = qint64(prefix.size());
    return offset >= 0 && end <= size_ && end - offset >= length &&
           std::memcmp(data_ + offset, prefix.data(), prefix.size()) == 0;
  }

  // The offset of the first byte equal to value at or after from, or size() when there is none.
  qint64 find(unsigned char value, qint64 from) const {
    // The scan loop in stripJpeg asks from scan + 2, which can equal size().
    if (from >= size_)
      return size_;
    const void* hit = std::memchr(data_ + from, value, std::size_t(size_ - from));
    return hit ? static_cast<const unsigned char*>(hit) - data_ : size_;
  }

  // The four-character code at offset (the caller has checked that four bytes are there).
  std::string_view fourCc(qint64 offset) const {
    return std::string_view(reinterpret_cast<const char*>(data_ + offset), 4);
  }

 private:
  const unsigned char* data_;
  qint64 size_;
};

// The output: pieces of the input and bytes of our own, in order, copied once at the end.
class Assembly {
 public:
  // Only a view is held: the input must stay alive until build has run.
  explicit Assembly(QByteArrayView input) : input_(input) {}

  void copy(qint64 offset, qint64 length) { parts_.push_back({offset, length, -1}); }
  void add(QByteArray bytes) {
    // The index is taken before own_ grows, so it names the element pushed next.
    parts_.push_back({0, bytes.size(), qint64(own_.size())});
    own_.push_back(std::move(bytes));
  }

  QByteArray build() const {
    qint64 total = 0;
    for (const Part& part : parts_)
      total += part.length;
    QByteArray out;
    out.reserve(total);
    for (const Part& part : parts_) {
      if (part.own >= 0) {
        out.append(own_[part.own]);
      } else {
        out.append(input_.data() + part.offset, part.length);
      }
    }
    return out;
  }

 private:
  struct Part {
    qint64 offset;
    qint64 length;
    qint64 own;  // index into own_, or -1 for a piece of the input
  };
  QByteArrayView input_;
  std::vector<Part> parts_;
  std::vector<QByteArray> own_;
};

void appendU32(QByteArray& out, quint32 value, bool bigEndian) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  const char little[4] = {bytes[3], bytes[2], bytes[1], bytes[0]};
  out.append(bigEndian ? bytes : little, 4);
}

// Entry n is the effect of eight single-bit CRC steps on byte n, which lets crcUpdate handle a
// byte per lookup. A function-local static is initialised once, even when several threads arrive
// together.
const std::array<quint32, 256>& crcTable() {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Takes and returns the raw register without the initial and final inversion, so one checksum can
// run across several pieces, as pngChunk does with type and data.
quint32 crcUpdate(quint32 crc, QByteArrayView bytes) {
  const auto& table = crcTable();
  for (const char byte : bytes)
    crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
  return crc;
}

// These markers (01 and the restarts D0 to D7) have no length field; reading one after them would
// misplace every later segment.
bool isStandaloneJpegMarker(unsigned char m) {
  return m == 0x01 || (m >= 0xD0 && m <= 0xD7);
}

}  // namespace

std::optional<QString> sniffImageContentType(QByteArrayView bytes) {
  const Reader r(bytes);
  if (r.size() >= 3 && r.at(0) == 0xFF && r.at(1) == 0xD8 && r.at(2) == 0xFF)
    return kJpeg;
  if (r.startsWith(0, r.size(), kPngSignature))
    return kPng;
  // RIFF is a container shared with other formats such as WAV, so the code at offset 8 has to
  // match as well.
  if (r.size() >= 12 && r.fourCc(0) == "RIFF" && r.fourCc(8) == "WEBP")
    return kWebp;
  return std::nullopt;
}

QByteArray stripImageMetadata(QByteArrayView bytes, const QString& contentType) {
  const std::optional<QString> sniffed = sniffImageContentType(bytes);
  // The comparison is exact: a JPEG handed in as "image/jpg" is refused.
  if (!sniffed || *sniffed != contentType)
    throw ImageFormatFailure(QStringLiteral("The bytes are not ") + contentType);
  if (*sniffed == kJpeg)
    return stripJpeg(bytes);
  if (*sniffed == kPng)
    return stripPng(bytes);
  return stripWebp(bytes);
}

quint32 crc32(QByteArrayView bytes) {
  return crcUpdate(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

// Reads the byte order, the magic number and then the first directory, whose 12-byte entries are
// searched for the orientation tag. Offsets inside the structure count from start, so they are
// checked against size and only then added to start.
std::optional<int> tiffOrientation(QByteArrayView bytes, qint64 start, qint64 end) {
  const Reader r(bytes);
  if (start < 0 || end > r.size() || end - start < 8)
    return std::nullopt;
  const qint64 size = end - start;
  bool bigEndian;
  if (r.at(start) == 'I' && r.at(start + 1) == 'I') {
    bigEndian = false;
  } else if (r.at(start) == 'M' && r.at(start + 1) == 'M') {
    bigEndian = true;
  } else {
    return std::nullopt;
  }
  if (r.u16(start + 2, bigEndian) != 42)
    return std::nullopt;
  const qint64 directory = r.u32(start + 4, bigEndian);
  if (directory + 2 > size)
    return std::nullopt;
  const quint32 count = r.u16(start + directory, bigEndian);
  for (quint32 i = 0; i < count; ++i) {
    const qint64 entry = directory + 2 + 12 * qint64(i);
    // The entry count comes from the input and may promise more than is there, so each entry is
    // checked before it is read.
    if (entry + 12 > size)
      return std::nullopt;
    if (r.u16(start + entry, bigEndian) != kOrientationTag)
      continue;
    const quint32 type = r.u16(start + entry + 2, bigEndian);
    // A 16-bit value sits in the first two bytes of the four-byte value field in either byte
    // order, hence a u16 at offset 8.
    const quint32 value = r.u16(start + entry + 8, bigEndian);
    if (type == kTiffShort && value >= 1 && value <= 8)
      return int(value);
    // The first orientation entry decides; an unusable one does not send the search on to later
    // entries.
    return std::nullopt;
  }
  return std::nullopt;
}

QByteArray orientationTiff(int value) {
  QByteArray out(
      "MM\x00\x2A\x00\x00\x00\x08"  // big-endian, magic 42, directory at 8
      "\x00\x01"                    // one entry
      "\x01\x12\x00\x03"            // orientation, 16-bit unsigned
      "\x00\x00\x00\x01"            // count 1
      "\x00\x00\x00\x00"            // value, left-justified
      "\x00\x00\x00\x00",           // no further directory
      26);
  // Bytes 18 and 19 hold the 16-bit value, high byte first, so for 1 to 8 only byte 19 changes: 6
  // is stored as 00 06.
  out[19] = char(value);
  return out;
}

QByteArray pngChunk(QByteArrayView data) {
  static constexpr std::string_view kType("eXIf", 4);
  QByteArray out;
  out.reserve(12 + data.size());
  // The length field counts the data alone, while the CRC below covers type and data. With the 26
  // bytes of orientationTiff the chunk is 38 bytes long.
  appendU32(out, quint32(data.size()), true);
  out.append(kType.data(), 4);
  out.append(data);
  const quint32 crc = crcUpdate(crcUpdate(0xFFFFFFFFu, QByteArrayView(kType.data(), 4)), data) ^ 0xFFFFFFFFu;
  appendU32(out, crc, true);
  return out;
}

QByteArray stripJpeg(QByteArrayView bytes) {
  const Reader r(bytes);
  const qint64 end = r.size();
  struct Span {
    qint64 offset;
    qint64 length;
  };
  std::vector<Span> kept;
  QByteArray jfif;
  std::optional<int> orientation;
  bool sawScan = false;

  // Skips the start marker, which is written anew below. The signature is the caller's to check.
  qint64 pos = 2;
  while (pos < end) {
    if (r.at(pos) != 0xFF)
      fail("Expected a JPEG marker");
    ++pos;
    // A marker may be preceded by any number of FF fill bytes. The kept spans start at p - 1, so
    // this padding is dropped.
    while (pos < end && r.at(pos) == 0xFF)
      ++pos;
    if (pos >= end)
      fail("The JPEG ends inside a marker");
    const qint64 p = pos;
    const unsigned char m = r.at(p);

    // Whatever follows the end marker is left out of the copy.
    if (m == 0xD9)
      break;
    if (isStandaloneJpegMarker(m)) {
      kept.push_back({p - 1, 2});
      pos = p + 1;
      continue;
    }
    if (m == 0x00 || m == 0xD8)
      fail("Unexpected JPEG marker");

    // Covers the marker code and the two length bytes that are read next.
    if (p + 3 > end)
      fail("The JPEG ends inside a segment");
    const qint64 length = r.u16(p + 1, true);
    const qint64 dataStart = p + 3;
    // The length counts its own two bytes but not the marker: with p = 21 and length 16, the data
    // runs from 24 up to 38. A length below 2 would therefore be impossible.
    const qint64 segmentEnd = p + 1 + length;
    if (length < 2 || segmentEnd > end)
      fail("A JPEG segment runs past the end");

    if (m == 0xDA) {
      // The entropy-coded data runs to the first FF that starts a marker other than a restart; only FF bytes
      // need a look, and memchr finds them fast.
      qint64 scan = r.find(0xFF, segmentEnd);
      while (scan + 1 < end) {
        const unsigned char next = r.at(scan + 1);
        // FF 00 is how a data byte FF is written inside a scan, and restarts belong to the scan,
        // so both are passed over.
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          scan = r.find(0xFF, scan + 2);
        } else if (next == 0xFF) {
          // Moves a single byte, since the second FF may itself begin the marker.
          scan += 1;
        } else {
          break;
        }
      }
      if (scan + 1 >= end)
        scan = end;  // no marker: the scan runs to the end, a final FF included
      kept.push_back({p - 1, scan - (p - 1)});
      sawScan = true;
      // The walk resumes at the marker after the scan, so tables and further scans of a
      // progressive image are handled too.
      pos = scan;
      continue;
    }

    if (m == 0xE0) {
      if (jfif.isEmpty() && length >= 16 && r.startsWith(dataStart, segmentEnd, kJfifIdentifier)) {
        // Identifier, version, units and both densities; the thumbnail is left out.
        jfif = QByteArray("\xFF\xE0\x00\x10", 4);
        jfif.append(bytes.data() + dataStart, 12);
        jfif.append("\x00\x00", 2);
      }
    } else if (m == 0xE1) {
      // Later Exif segments are consulted only while no usable orientation has been found.
      if (!orientation && r.startsWith(dataStart, segmentEnd, kExifHeader)) {
        orientation = tiffOrientation(bytes, dataStart + qint64(kExifHeader.size()), segmentEnd);
      }
    } else if ((m == 0xE2 && r.startsWith(dataStart, segmentEnd, kIccProfileIdentifier)) ||
               (m == 0xEE && r.startsWith(dataStart, segmentEnd, kAdobeIdentifier))) {
      // A colour profile can be spread over several segments, so each is kept, in order. The Adobe
      // segment tells decoders which colour transform was used; without it colours could come out
      // wrong.
      kept.push_back({p - 1, segmentEnd - (p - 1)});
    } else if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
      // Other application segments and comments are dropped.
    } else {
      // What remains includes frame headers and the quantisation and Huffman tables, without which
      // the scans cannot be decoded.
      kept.push_back({p - 1, segmentEnd - (p - 1)});
    }
    pos = segmentEnd;
  }
  if (!sawScan)
    fail("The JPEG has no image data");

  Assembly out(bytes);
  out.add(QByteArray("\xFF\xD8", 2));
  if (!jfif.isEmpty())
    out.add(jfif);
  // Orientation 1 means upright, the same as having none, so no block is written for it.
  if (orientation && *orientation != 1) {
    // Length 0x0022 = 34: two length bytes, the 6-byte Exif header and the 26-byte TIFF structure.
    QByteArray app1("\xFF\xE1\x00\x22", 4);
    app1.append(kExifHeader.data(), qsizetype(kExifHeader.size()));
    app1.append(orientationTiff(*orientation));
    out.add(app1);
  }
  for (const Span& span : kept)
    out.copy(span.offset, span.length);
  // Added even when the input ended without an end marker.
  out.add(QByteArray("\xFF\xD9", 2));
  return out.build();
}

QByteArray stripPng(QByteArrayView bytes) {
  // A list of what stays, so text, time and unknown chunks fall away without being named.
  static constexpr std::array<std::string_view, 18> kKeptTypes = {
      "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT",
      "sRGB", "cICP", "mDCV", "cLLI", "bKGD", "pHYs", "acTL", "fcTL", "fdAT"};
  const Reader r(bytes);
  const qint64 end = r.size();
  struct Chunk {
    qint64 offset;
    qint64 length;
    std::string_view type;
  };
  std::vector<Chunk> kept;
  std::optional<int> orientation;
  bool sawEnd = false;

  qint64 pos = 8;
  while (pos < end) {
    // An empty chunk takes 12 bytes: length, type and CRC, four each.
    if (end - pos < 12)
      fail("The PNG ends inside a chunk");
    const qint64 dataLength = r.u32(pos, true);
    const std::string_view type = r.fourCc(pos + 4);
    const qint64 chunkEnd = pos + 12 + dataLength;
    if (chunkEnd > end)
      fail("A PNG chunk runs past the end");
    const qint64 dataStart = pos + 8;
    const qint64 dataEnd = dataStart + dataLength;

    if (type == "eXIf") {
      if (!orientation) {
        // The TIFF data may come with the Exif header used in JPEG; its 6 bytes are then skipped.
        const qint64 tiff = r.startsWith(dataStart, dataEnd, kExifHeader) ? dataStart + 6 : dataStart;
        orientation = tiffOrientation(bytes, tiff, dataEnd);
      }
    } else if (std::find(kKeptTypes.begin(), kKeptTypes.end(), type) != kKeptTypes.end()) {
      // The span includes the chunk's own CRC, which is copied as it stands and not checked.
      kept.push_back({pos, chunkEnd - pos, type});
      if (type == "IEND") {
        sawEnd = true;
        break;
      }
    }
    pos = chunkEnd;
  }
  // IHDR has to come first because the orientation chunk is inserted right behind it, ahead of the
  // image data.
  if (!sawEnd || kept.empty() || kept.front().type != "IHDR")
    fail("The PNG is incomplete");

  Assembly out(bytes);
  out.add(QByteArray(kPngSignature.data(), qsizetype(kPngSignature.size())));
  out.copy(kept.front().offset, kept.front().length);
  if (orientation && *orientation != 1)
    out.add(pngChunk(orientationTiff(*orientation)));
  for (std::size_t i = 1; i < kept.size(); ++i)
    out.copy(kept[i].offset, kept[i].length);
  return out.build();
}

QByteArray stripWebp(QByteArrayView bytes) {
  static constexpr std::array<std::string_view, 7> kKeptIds = {"VP8X", "ICCP", "ANIM", "ANMF",
                                                               "ALPH", "VP8 ", "VP8L"};
  const Reader r(bytes);
  // Needed before the size field at 4 to 7 can be read, as this function can also be called
  // directly.
  if (r.size() < 8)
    fail("The WebP size runs past the end");
  const qint64 riffSize = r.u32(4, false);
  // The RIFF size leaves out the eight bytes of "RIFF" and the size itself. Bytes after riffEnd
  // are ignored.
  const qint64 riffEnd = riffSize + 8;
  if (riffEnd > r.size() || riffSize < 4)
    fail("The WebP size runs past the end");

  struct Chunk {
    std::string_view id;
    qint64 payload;
    qint64 length;
  };
  std::vector<Chunk> kept;
  std::optional<int> orientation;

  qint64 pos = 12;
  while (pos + 8 <= riffEnd) {
    const std::string_view id = r.fourCc(pos);
    const qint64 payloadLength = r.u32(pos + 4, false);
    const qint64 payload = pos + 8;
    const qint64 chunkEnd = payload + payloadLength;
    if (chunkEnd > riffEnd)
      fail("A WebP chunk runs past the end");

    if (id == "EXIF") {
      if (!orientation) {
        const qint64 tiff = r.startsWith(payload, chunkEnd, kExifHeader) ? payload + 6 : payload;
        orientation = tiffOrientation(bytes, tiff, chunkEnd);
      }
    } else if (std::find(kKeptIds.begin(), kKeptIds.end(), id) != kKeptIds.end()) {
      kept.push_back({id, payload, payloadLength});
    }
    // An odd payload is followed by a pad byte that its length does not count: a payload of 5
    // bytes at 20 ends at 25, and the next chunk starts at 26.
    pos = chunkEnd + (payloadLength & 1);
  }
  const bool hasImage = std::any_of(kept.begin(), kept.end(), [](const Chunk& c) {
    return c.id == "VP8 " || c.id == "VP8L" || c.id == "ANMF";
  });
  // Also guarantees that kept is not empty, which the front() calls below depend on.
  if (!hasImage)
    fail("The WebP has no image data");

  // Only the extended format can say that an EXIF chunk is there, so only it carries the orientation.
  const bool extended = kept.front().id == "VP8X" && kept.front().length >= 10;
  // 0 means that no EXIF chunk is written. orientation is dereferenced only when value_or has
  // shown a value other than 1.
  const int turned = extended && orientation.value_or(1) != 1 ? *orientation : 0;
  QByteArray header;
  if (extended) {
    header = QByteArray(bytes.data() + kept.front().payload, kept.front().length);
    // Flags of 0x2C become 0x20, or 0x28 when an orientation is written; the other bits stay.
    quint8 flags = quint8(header[0]) & ~quint8(0x04 | 0x08);  // no XMP, no EXIF
    if (turned)
      flags |= 0x08;
    header[0] = char(flags);
  }
  const QByteArray exif = turned ? orientationTiff(turned) : QByteArray();

  Assembly out(bytes);
  qint64 riffLength = 4;  // "WEBP"
  auto chunkHeader = [](std::string_view id, qint64 length) {
    QByteArray h(id.data(), 4);
    appendU32(h, quint32(length), false);
    return h;
  };
  // Example: a VP8X chunk of 10 bytes, an image chunk of 5 and the EXIF chunk of 26 give 4 + 18 +
  // 14 + 34 = 70.
  for (const Chunk& c : kept)
    riffLength += 8 + c.length + (c.length & 1);
  if (turned)
    riffLength += 8 + exif.size() + (exif.size() & 1);
  // Only reachable with an input of about 4 GiB; the size field cannot describe the output.
  if (riffLength > 0xFFFFFFFF)
    fail("The WebP size runs past the end");

  QByteArray riff("RIFF", 4);
  appendU32(riff, quint32(riffLength), false);
  riff.append("WEBP", 4);
  out.add(riff);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Chunk& c = kept[i];
    out.add(chunkHeader(c.id, c.length));
    // The first chunk of an extended file is replaced by the copy with corrected flags, which has
    // the same length.
    if (i == 0 && extended) {
      out.add(header);
    } else {
      out.copy(c.payload, c.length);
    }
    // The pad byte is written fresh as zero, not copied from the input.
    if (c.length & 1)
      out.add(QByteArray(1, 0));
  }
  // The EXIF chunk goes after the image chunks; its flag in the header was set above under the
  // same condition, so the two agree.
  if (turned) {
    out.add(chunkHeader("EXIF", exif.size()));
    out.add(exif);
    if (exif.size() & 1)
      out.add(QByteArray(1, 0));
  }
  return out.build();
}

}  // namespace larkspan
