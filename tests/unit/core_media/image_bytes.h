#pragma once

// Builders for tiny images written byte by byte: just enough structure for the stripper, no real pixels.

#include <QByteArray>
#include <QList>

#include <initializer_list>

#include "core/media/image_metadata.h"

namespace larkspan::testing {

inline QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values)
    out.append(char(v));
  return out;
}

inline void put16(QByteArray& out, quint32 v, bool bigEndian = true) {
  out.append(char(bigEndian ? v >> 8 : v));
  out.append(char(bigEndian ? v : v >> 8));
}

inline void put32(QByteArray& out, quint32 v, bool bigEndian = true) {
  put16(out, bigEndian ? v >> 16 : v & 0xFFFF, bigEndian);
  put16(out, bigEndian ? v & 0xFFFF : v >> 16, bigEndian);
}

struct TiffEntry {
  quint32 tag;
  quint32 type;
  quint32 value;  // 16-bit values are left-justified in the value field, as TIFF stores them
};

// A TIFF structure with one directory at offset 8 holding the entries.
inline QByteArray tiff(bool bigEndian, const QList<TiffEntry>& entries) {
  QByteArray out(bigEndian ? "MM" : "II");
  put16(out, 42, bigEndian);
  put32(out, 8, bigEndian);
  put16(out, quint32(entries.size()), bigEndian);
  for (const TiffEntry& e : entries) {
    put16(out, e.tag, bigEndian);
    put16(out, e.type, bigEndian);
    put32(out, 1, bigEndian);
    if (e.type == 3) {
      put16(out, e.value, bigEndian);
      put16(out, 0, bigEndian);
    } else {
      put32(out, e.value, bigEndian);
    }
  }
  put32(out, 0, bigEndian);
  return out;
}

inline QByteArray orientationExif(int value, bool bigEndian) {
  return tiff(bigEndian, {{0x010F, 2, 0x41424300}, {274, 3, quint32(value)}, {0x0132, 2, 0}});
}

// --- JPEG ---

inline QByteArray segment(int marker, const QByteArray& data) {
  QByteArray out = bytes({0xFF, marker});
  put16(out, quint32(data.size() + 2));
  return out + data;
}

inline QByteArray exifApp1(const QByteArray& tiffBytes) {
  return segment(0xE1, QByteArray("Exif\0\0", 6) + tiffBytes);
}

// JFIF APP0: version 1.2, units 1, densities 72 x 300, with a w x h RGB thumbnail.
inline QByteArray jfifApp0(int thumbWidth = 0, int thumbHeight = 0) {
  QByteArray data("JFIF\0\x01\x02\x01\x00\x48\x01\x2C", 12);
  data.append(char(thumbWidth));
  data.append(char(thumbHeight));
  data.append(QByteArray(3 * thumbWidth * thumbHeight, '\x7F'));
  return segment(0xE0, data);
}

inline const QByteArray kQuantTable = segment(0xDB, QByteArray(65, '\x01'));
inline const QByteArray kFrame = segment(0xC0, bytes({8, 0, 16, 0, 16, 1, 1, 0x11, 0}));
inline const QByteArray kHuffman =
    segment(0xC4, bytes({0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
// Start of scan and entropy-coded data with a stuffed FF 00, a restart marker and a fill FF before the marker
// that follows.
inline const QByteArray kScan =
    segment(0xDA, bytes({1, 1, 0, 0, 0x3F, 0})) + bytes({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF});
inline const QByteArray kImageSegments = kQuantTable + kFrame + kHuffman + kScan;

inline QByteArray jpeg(const QByteArray& beforeImage, const QByteArray& afterEnd = {}) {
  return bytes({0xFF, 0xD8}) + beforeImage + kImageSegments + bytes({0xFF, 0xD9}) + afterEnd;
}

// The APP1 that stripping writes for an orientation.
inline QByteArray writtenOrientation(int value) {
  return bytes({0xFF, 0xE1, 0x00, 0x22}) + QByteArray("Exif\0\0", 6) + orientationTiff(value);
}

// --- PNG ---

inline const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

inline QByteArray chunk(const QByteArray& type, const QByteArray& data) {
  QByteArray out;
  put32(out, quint32(data.size()));
  out += type + data;
  put32(out, crc32(type + data));
  return out;
}

inline const QByteArray kIhdr = chunk("IHDR", bytes({0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}));
inline const QByteArray kIdat =
    chunk("IDAT", bytes({0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}));
inline const QByteArray kIend = chunk("IEND", {});

// --- WebP ---

inline QByteArray riffChunk(const QByteArray& id, const QByteArray& payload) {
  QByteArray out = id;
  put32(out, quint32(payload.size()), false);
  out += payload;
  if (payload.size() % 2)
    out.append('\0');
  return out;
}

inline QByteArray webp(const QByteArray& chunks, const QByteArray& trailing = {}) {
  QByteArray out("RIFF");
  put32(out, quint32(4 + chunks.size()), false);
  return out + "WEBP" + chunks + trailing;
}

inline QByteArray vp8x(int flags) {
  return riffChunk("VP8X", bytes({flags, 0, 0, 0, 15, 0, 0, 15, 0, 0}));
}
inline const QByteArray kVp8 =
    riffChunk("VP8 ", QByteArray("\x30\x01\x00\x9d\x01\x2a\x10\x00\x10\x00\x01", 11));
inline const QByteArray kIccp = riffChunk("ICCP", QByteArray(20, '\x05'));

}  // namespace larkspan::testing
