/*
 * Holds the rules for chat media: the names of kinds, statuses and sources, the sendable types,
 * the size limits, and the checks on names and content. The functions share no changing state; the
 * one shared object is a constant table of types. Content detection answers with an extension, and
 * each extension it can give has a row in that table, which leads on to the content type and kind.
 * The kind then selects the size limit and its sentence.
 */
#include "features/chat/domain/media_kind.h"

#include <array>

namespace larkspan {

namespace {

// Built once on the first call and then shared. The array length is part of the type, so a new row
// means changing the 10 in all its places.
const std::array<MediaType, 10>& mediaTable() {
  static const std::array<MediaType, 10> table{{
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg"), MediaKind::image},
      {QStringLiteral("png"), QStringLiteral("image/png"), MediaKind::image},
      {QStringLiteral("webp"), QStringLiteral("image/webp"), MediaKind::image},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4"), MediaKind::video},
      {QStringLiteral("mov"), QStringLiteral("video/quicktime"), MediaKind::video},
      {QStringLiteral("webm"), QStringLiteral("video/webm"), MediaKind::video},
      {QStringLiteral("m4a"), QStringLiteral("audio/mp4"), MediaKind::voice},
      {QStringLiteral("aac"), QStringLiteral("audio/aac"), MediaKind::voice},
      {QStringLiteral("ogg"), QStringLiteral("audio/ogg"), MediaKind::voice},
      {QStringLiteral("bin"), QStringLiteral("application/octet-stream"), MediaKind::file},
  }};
  return table;
}

// The size test must come first, because sliced requires a range inside the data. A pattern
// literal is viewed only up to its first zero byte, so it must not contain one.
bool hasAt(const QByteArray& head, qsizetype offset, QByteArrayView pattern) {
  return head.size() >= offset + pattern.size() &&
         QByteArrayView(head).sliced(offset, pattern.size()) == pattern;
}

}  // namespace

QString mediaKindName(MediaKind kind) {
  switch (kind) {
    case MediaKind::image:
      return QStringLiteral("image");
    case MediaKind::video:
      return QStringLiteral("video");
    case MediaKind::voice:
      return QStringLiteral("voice");
    case MediaKind::file:
      return QStringLiteral("file");
  }
  // Reached only by a value outside the enum. With no default label, a compiler can warn when a
  // new kind lacks its case.
  return {};
}

// Searches by way of the forward names, so both directions agree. A new kind must be added to this
// list too, or its name is written but never read back.
std::optional<MediaKind> mediaKindFromName(const QString& name) {
  for (MediaKind kind : {MediaKind::image, MediaKind::video, MediaKind::voice, MediaKind::file})
    if (mediaKindName(kind) == name)
      return kind;
  return std::nullopt;
}

QString mediaStatusName(MediaStatus status) {
  return status == MediaStatus::ready ? QStringLiteral("ready") : QStringLiteral("failed");
}

std::optional<MediaStatus> mediaStatusFromName(const QString& name) {
  if (name == QLatin1String("ready"))
    return MediaStatus::ready;
  if (name == QLatin1String("failed"))
    return MediaStatus::failed;
  return std::nullopt;
}

QString mediaSourceKindName(MediaSourceKind source) {
  return source == MediaSourceKind::file ? QStringLiteral("file") : QStringLiteral("bytes");
}

std::optional<MediaSourceKind> mediaSourceKindFromName(const QString& name) {
  if (name == QLatin1String("file"))
    return MediaSourceKind::file;
  if (name == QLatin1String("bytes"))
    return MediaSourceKind::bytes;
  return std::nullopt;
}

// The match is exact and case-sensitive: "jpg" finds its row, "JPG" and ".jpg" give none.
std::optional<MediaType> mediaTypeOf(const QString& extension) {
  for (const MediaType& row : mediaTable())
    if (row.extension == extension)
      return row;
  return std::nullopt;
}

// The limits count in binary units: 50 MB is 50 * 1,048,576 = 52,428,800. The video limit is 2^31,
// one more than a signed 32-bit integer holds, so sizes must stay 64-bit. A changed limit needs
// its sentence in mediaSizeLimitMessage changed as well.
qint64 mediaSizeLimit(MediaKind kind) {
  switch (kind) {
    case MediaKind::image:
      return 52'428'800;
    case MediaKind::video:
      return 2'147'483'648;
    case MediaKind::voice:
      return 20'971'520;
    case MediaKind::file:
      return 52'428'800;
  }
  return 0;
}

QString mediaSizeLimitMessage(MediaKind kind) {
  switch (kind) {
    case MediaKind::image:
      return QStringLiteral("Photos can be up to 50 MB.");
    case MediaKind::video:
      return QStringLiteral("Videos can be up to 2 GB.");
    case MediaKind::voice:
      return QStringLiteral("Voice notes can be up to 20 MB.");
    case MediaKind::file:
      return QStringLiteral("Files can be up to 50 MB.");
  }
  return {};
}

bool validAttachmentName(const std::optional<QString>& name) {
  // Trimming serves only the emptiness test; the length counts the name as given. An emoji outside
  // the basic plane counts as two units.
  if (!name || name->trimmed().isEmpty() || name->size() > 180)
    return false;
  if (*name == QLatin1String(".") || *name == QLatin1String(".."))
    return false;
  for (QChar c : *name) {
    const char16_t u = c.unicode();
    if (u <= 0x1F || u == 0x7F || u == u'/' || u == u'\\')
      return false;
  }
  return true;
}

std::optional<QString> mediaExtensionOf(const QByteArray& head) {
  if (hasAt(head, 0, "\xFF\xD8\xFF"))
    return QStringLiteral("jpg");
  if (hasAt(head, 0, "\x89PNG\r\n\x1A\n"))
    return QStringLiteral("png");
  // RIFF is a general container, so the form type after the four size bytes must be WEBP as well.
  if (hasAt(head, 0, "RIFF") && hasAt(head, 8, "WEBP"))
    return QStringLiteral("webp");
  if (hasAt(head, 0, "\x1A\x45\xDF\xA3"))
    return QStringLiteral("webm");
  if (hasAt(head, 0, "OggS"))
    return QStringLiteral("ogg");
  if (hasAt(head, 0, "\xFF\xF1") || hasAt(head, 0, "\xFF\xF9"))
    return QStringLiteral("aac");
  // An ISO media file starts with a four-byte box size, then "ftyp", then the four-byte major
  // brand. That makes 12 bytes the least that can be judged; a shorter head falls through to none.
  if (hasAt(head, 4, "ftyp") && head.size() >= 12) {
    const QByteArrayView brand = QByteArrayView(head).sliced(8, 4);
    // Brands are padded with spaces to four bytes, and the spaces are part of the comparison.
    if (brand == "qt  ")
      return QStringLiteral("mov");
    if (brand == "M4A ")
      return QStringLiteral("m4a");
    // Only brands of video files travel as mp4: HEIF and AVIF stills share the container but are no video.
    static const QByteArrayView kVideoBrands[] = {"isom", "iso2", "iso3", "iso4", "iso5", "iso6",
                                                  "mp41", "mp42", "avc1", "dash", "M4V ", "M4VP",
                                                  "mmp4", "3gp4", "3gp5", "3gp6", "3g2a", "MSNV"};
    for (QByteArrayView known : kVideoBrands)
      if (brand == known)
        return QStringLiteral("mp4");
    // Only the major brand decides; compatible brands listed after it are not read. A HEIF still
    // with the brand "heic" ends here.
    return std::nullopt;
  }
  return std::nullopt;
}

// The unit is chosen before rounding: 1,536 gives "1.5 KB", while 1,048,575 is still below the MB
// step and shows as "1024.0 KB".
QString attachmentSizeLabel(qint64 bytes) {
  if (bytes < 1024)
    return QStringLiteral("%1 B").arg(bytes);
  if (bytes >= 1'048'576)
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1'048'576.0, 0, 'f', 1);
  return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
}

QString durationLabel(std::chrono::milliseconds duration) {
  // Parts of a second are cut off, and a negative duration becomes 0. 65,400 ms gives 65 seconds
  // and so "1:05"; the upper bound is 5999 * 60 + 59.
  const qint64 seconds = std::clamp<qint64>(duration.count() / 1000, 0, 359'999);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace larkspan
