#pragma once

#include "features/chat/domain/media_kind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace larkspan {

// One media item waiting in the outbox for its upload. Its mediaId is also the upload operation's id, the
// media document's id and the stored object's base name.
struct PendingMedia {
  QString mediaId;
  MediaKind kind = MediaKind::file;
  QString extension;
  QString contentType;
  qint64 bytes = 0;
  MediaSourceKind source = MediaSourceKind::file;
  std::optional<QString> fileName;
  std::optional<QString> path;
  std::optional<qint64> durationMs;
  std::optional<qint64> width;
  std::optional<qint64> height;

  friend bool operator==(const PendingMedia&, const PendingMedia&) = default;

  // "circles/{circle}/{collection}/{message}/{mediaId}.{extension}"; collection is "messages" or "posts".
  QString storagePath(const QString& circleId, const QString& messageId, const QString& collection) const;

  // The first rule the item breaks, or none: unknown extension, kind or content type not the table's,
  // an unnamed file, empty, over its kind's limit.
  std::optional<QString> error() const;

  // The eleven keys in order, absent values as null.
  QByteArray toJson() const;
  // Throws ChatJsonError when a required key is missing or of the wrong type.
  static PendingMedia fromJson(const QJsonObject& object);

  QString toString() const;
};

size_t qHash(const PendingMedia& media, size_t seed = 0);

// A picked or recorded item before it is queued, with its bytes when its source is bytes.
struct MediaDraft {
  PendingMedia media;
  std::optional<QByteArray> bytes;

  friend bool operator==(const MediaDraft&, const MediaDraft&) = default;
};

}  // namespace larkspan
