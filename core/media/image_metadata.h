#pragma once

#include "platform/base/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <exception>
#include <optional>

namespace larkspan {

// The bytes are not a well-formed image of the type they were handed in as. The message is one fixed sentence
// per kind of damage; callers map the failure as a whole and never match the text.
class ImageFormatFailure : public base::Failure {
 public:
  explicit ImageFormatFailure(const QString& message);
};

// "image/jpeg", "image/png" or "image/webp" when the bytes start with that format's signature, else none.
// Never throws.
std::optional<QString> sniffImageContentType(QByteArrayView bytes);

// A copy of the image with everything but what is needed to show it removed: compressed pixels, decoding
// tables, the colour profile and, when the picture is stored turned, a freshly written orientation. Nothing
// is decoded. The bytes must sniff as contentType. Throws ImageFormatFailure on malformed input and returns
// nothing partial. Stripping its own output again gives the same bytes. Pure; safe from any thread.
QByteArray stripImageMetadata(QByteArrayView bytes, const QString& contentType);

// The per-format steps of stripImageMetadata, for bytes already sniffed as that format. Each is bounds-safe
// on any input and throws ImageFormatFailure like stripImageMetadata.
QByteArray stripJpeg(QByteArrayView bytes);
QByteArray stripPng(QByteArrayView bytes);
QByteArray stripWebp(QByteArrayView bytes);

// CRC-32 as PNG and zlib use it (reflected 0xEDB88320, initial and final value 0xFFFFFFFF).
quint32 crc32(QByteArrayView bytes);

// Building blocks, exposed for tests.

// The orientation (1 to 8) stored in the TIFF structure that occupies bytes [start, end), or none when the
// structure is malformed, has no orientation entry, or the entry is not a 16-bit value from 1 to 8.
std::optional<int> tiffOrientation(QByteArrayView bytes, qint64 start, qint64 end);

// A 26-byte big-endian TIFF structure holding only the orientation entry with the given value (2 to 8).
QByteArray orientationTiff(int value);

// A PNG "eXIf" chunk around data: length, type, data and CRC.
QByteArray pngChunk(QByteArrayView data);

}  // namespace larkspan
