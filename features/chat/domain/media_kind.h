#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace larkspan {

enum class MediaKind { image, video, voice, file };
// A media document's state as the backend reports it.
enum class MediaStatus { ready, failed };
// Where an upload reads the content: a local file, or bytes kept in the outbox.
enum class MediaSourceKind { file, bytes };

QString mediaKindName(MediaKind kind);
std::optional<MediaKind> mediaKindFromName(const QString& name);
QString mediaStatusName(MediaStatus status);
std::optional<MediaStatus> mediaStatusFromName(const QString& name);
QString mediaSourceKindName(MediaSourceKind source);
std::optional<MediaSourceKind> mediaSourceKindFromName(const QString& name);

// One row of the table of sendable extensions.
struct MediaType {
  QString extension;
  QString contentType;
  MediaKind kind;
};

// The row of an extension ("jpg" ... "bin"), or none for an extension that cannot be sent.
std::optional<MediaType> mediaTypeOf(const QString& extension);
// The largest size of a kind in bytes (the limit itself is allowed) and the sentence when it is exceeded.
qint64 mediaSizeLimit(MediaKind kind);
QString mediaSizeLimitMessage(MediaKind kind);

// False for none, a name empty after trimming, more than 180 UTF-16 units (untrimmed), a control character,
// a slash or backslash, or exactly "." or "..".
bool validAttachmentName(const std::optional<QString>& name);

// The extension a file's first bytes show, or none. ISO media files count as video only for the brands of
// video files; still-image brands (HEIF, AVIF) and unknown ones give none.
std::optional<QString> mediaExtensionOf(const QByteArray& head);

// "<n> B", "<x.x> KB" or "<x.x> MB" (no larger unit).
QString attachmentSizeLabel(qint64 bytes);
// Minutes and two-digit seconds without an hour part, clamped to 0:00 ... 5999:59.
QString durationLabel(std::chrono::milliseconds duration);

}  // namespace larkspan
