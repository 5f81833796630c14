#pragma once

#include "features/chat/domain/media_kind.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace larkspan {

// The media document circles/{circle}/media/{id}, written only by the backend.
struct MediaItem {
  QString id;
  QString messageId;
  std::optional<QString> senderId;
  MediaKind kind = MediaKind::file;
  MediaStatus status = MediaStatus::failed;
  std::optional<QString> originalPath;
  std::optional<QString> fileName;
  std::optional<QString> displayPath;
  std::optional<QString> thumbPath;
  std::optional<qint64> width;
  std::optional<qint64> height;
  std::optional<qint64> durationMs;
  qint64 bytes = 0;
  QDateTime createdAt;

  friend bool operator==(const MediaItem&, const MediaItem&) = default;

  // From the document's fields (numbers as integers or reals, reals truncated; "createdAt" as a local
  // date-time). Throws ChatJsonError without "messageId", or with an unknown "kind" or "status".
  static MediaItem fromFields(const QString& id, const QVariantMap& fields);
  QString toString() const;
};

size_t qHash(const MediaItem& item, size_t seed = 0);

}  // namespace larkspan
