/*
 * Checks, stores and describes a media item that waits for upload. error() judges an item against
 * the media type table and the size limits, storagePath() builds its object path, and toJson() and
 * fromJson() carry it through its stored form. Reading checks only the presence and type of the
 * values, so an item that parses can still be refused by error().
 */
#include "features/chat/domain/pending_media.h"

#include "features/chat/domain/chat_json_error.h"
#include "features/chat/domain/compact_json.h"
#include "features/chat/domain/json_read.h"

#include <QHashFunctions>

namespace larkspan {

namespace {

QByteArray optionalInteger(const std::optional<qint64>& value) {
  return value ? compact_json::integer(*value) : compact_json::null();
}

// The quotes keep an empty text, shown as \"\", apart from an absent one, shown as none.
QString optionalText(const std::optional<QString>& value) {
  return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("none");
}

QString optionalNumber(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QStringLiteral("none");
}

}  // namespace

// For circle c1, message m1, collection posts, media a7 and extension jpg this gives
// circles/c1/posts/m1/a7.jpg; note that the collection comes before the message in the path, but
// last in the parameters.
QString PendingMedia::storagePath(const QString& circleId, const QString& messageId,
                                  const QString& collection) const {
  return QStringLiteral("circles/%1/%2/%3/%4.%5").arg(circleId, collection, messageId, mediaId, extension);
}

std::optional<QString> PendingMedia::error() const {
  const QString wrongType = QStringLiteral("That kind of file cannot be sent.");
  const std::optional<MediaType> row = mediaTypeOf(extension);
  // All three must agree with the table's row for the extension, so a known extension with another
  // kind's content type is refused too.
  if (!row || row->kind != kind || row->contentType != contentType)
    return wrongType;
  // Only plain files need a valid name; photos, videos and voice notes pass without one.
  if (kind == MediaKind::file && !validAttachmentName(fileName))
    return QStringLiteral("That file needs a name.");
  // Also catches a negative size, which fromJson() lets through.
  if (bytes < 1)
    return QStringLiteral("That file is empty.");
  // The limit itself is allowed: an item of exactly that many bytes passes.
  if (bytes > mediaSizeLimit(kind))
    return mediaSizeLimitMessage(kind);
  return std::nullopt;
}

QByteArray PendingMedia::toJson() const {
  using namespace compact_json;
  // These key names are the ones fromJson() looks up; renaming one here alone would make stored
  // items unreadable or silently lose an optional value.
  return object({
      {QStringLiteral("mediaId"), string(mediaId)},
      {QStringLiteral("kind"), string(mediaKindName(kind))},
      {QStringLiteral("extension"), string(extension)},
      {QStringLiteral("contentType"), string(contentType)},
      {QStringLiteral("bytes"), integer(bytes)},
      {QStringLiteral("source"), string(mediaSourceKindName(source))},
      {QStringLiteral("fileName"), optionalString(fileName)},
      {QStringLiteral("path"), optionalString(path)},
      {QStringLiteral("durationMs"), optionalInteger(durationMs)},
      {QStringLiteral("width"), optionalInteger(width)},
      {QStringLiteral("height"), optionalInteger(height)},
  });
}

// Fills a local value and returns it only at the end, so a throw midway never hands out a
// half-read item.
PendingMedia PendingMedia::fromJson(const QJsonObject& object) {
  using namespace json_read;
  PendingMedia media;
  media.mediaId = requiredString(object, QStringLiteral("mediaId"));
  const auto kind = mediaKindFromName(object.value(QStringLiteral("kind")).toString());
  // toString() turns a value that is not a string into an empty one, so the type is checked as
  // well: a kind of 5 is refused whatever the name lookup makes of the empty text.
  if (!kind || !object.value(QStringLiteral("kind")).isString())
    throw ChatJsonError(QStringLiteral("The stored media item has an unknown kind."));
  media.kind = *kind;
  media.extension = requiredString(object, QStringLiteral("extension"));
  media.contentType = requiredString(object, QStringLiteral("contentType"));
  media.bytes = requiredInteger(object, QStringLiteral("bytes"));
  const auto source = mediaSourceKindFromName(object.value(QStringLiteral("source")).toString());
  if (!source || !object.value(QStringLiteral("source")).isString())
    throw ChatJsonError(QStringLiteral("The stored media item has an unknown source."));
  media.source = *source;
  media.fileName = json_read::optionalString(object, QStringLiteral("fileName"));
  media.path = json_read::optionalString(object, QStringLiteral("path"));
  // The qualifier picks the reader; the optionalInteger at the top of this file goes the other
  // way, from a value to JSON text.
  media.durationMs = json_read::optionalInteger(object, QStringLiteral("durationMs"));
  media.width = json_read::optionalInteger(object, QStringLiteral("width"));
  media.height = json_read::optionalInteger(object, QStringLiteral("height"));
  return media;
}

QString PendingMedia::toString() const {
  return QStringLiteral(
             "PendingMedia(mediaId: %1, kind: %2, extension: %3, contentType: %4, bytes: %5, source: %6, "
             "fileName: %7, path: %8, durationMs: %9, width: %10, height: %11)")
      .arg(mediaId, mediaKindName(kind), extension, contentType, QString::number(bytes),
           mediaSourceKindName(source), optionalText(fileName), optionalText(path),
           optionalNumber(durationMs), optionalNumber(width), optionalNumber(height));
}

// Absent numbers hash as -1 and an absent path as an empty one, so such pairs may collide and are
// left to operator==. For the file name has_value() is mixed in as well, which tells none from
// empty.
size_t qHash(const PendingMedia& m, size_t seed) {
  return qHashMulti(seed, m.mediaId, static_cast<int>(m.kind), m.extension, m.contentType, m.bytes,
                    static_cast<int>(m.source), m.fileName.value_or(QString()), m.fileName.has_value(),
                    m.path.value_or(QString()), m.durationMs.value_or(-1), m.width.value_or(-1),
                    m.height.value_or(-1));
}

}  // namespace larkspan
