/*
 * Turns the loosely typed fields of a media document into a typed item, and gives that item a text
 * and a hash. Two small readers check the stored type of each field, so an optional field of the
 * wrong type reads as absent and does not fail the document. Only the message id, kind and status
 * are mandatory, and the kind and status names are resolved by the shared name lookups.
 */
#include "features/chat/domain/media_item.h"

#include "features/chat/domain/chat_json_error.h"

#include <QHashFunctions>

#include <cmath>

namespace larkspan {

namespace {

// Checks the type and does not convert: a number stored under a text key gives none, not its
// digits.
std::optional<QString> text(const QVariantMap& fields, const QString& key) {
  const QVariant value = fields.value(key);
  if (value.typeId() != QMetaType::QString)
    return std::nullopt;
  return value.toString();
}

std::optional<qint64> whole(const QVariantMap& fields, const QString& key) {
  const QVariant value = fields.value(key);
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double: {
      // A real with no whole number in range (NaN, or beyond 64 bits) reads as absent, as a non-number does.
      const double number = std::trunc(value.toDouble());
      // The upper literal rounds to 2^63 as a double, the first value that no longer fits, so the
      // comparison must exclude it. NaN fails both comparisons, which is why the test is written
      // as a negated range.
      if (!(number > -9223372036854775808.0 && number < 9223372036854775807.0))
        return std::nullopt;
      return static_cast<qint64>(number);
    }
    default:
      return std::nullopt;
  }
}

QString shown(const std::optional<QString>& value) {
  return value.value_or(QStringLiteral("none"));
}

QString shown(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QStringLiteral("none");
}

}  // namespace

MediaItem MediaItem::fromFields(const QString& id, const QVariantMap& fields) {
  MediaItem item;
  item.id = id;
  const auto messageId = text(fields, QStringLiteral("messageId"));
  // A missing kind or status is looked up as an empty name, which matches nothing, so absent and
  // unknown values end in the same error below.
  const auto kind = mediaKindFromName(text(fields, QStringLiteral("kind")).value_or(QString()));
  const auto status = mediaStatusFromName(text(fields, QStringLiteral("status")).value_or(QString()));
  if (!messageId || !kind || !status)
    throw ChatJsonError(QStringLiteral("A media document lacks its message, kind or status."));
  item.messageId = *messageId;
  item.kind = *kind;
  item.status = *status;
  item.senderId = text(fields, QStringLiteral("senderId"));
  item.originalPath = text(fields, QStringLiteral("originalPath"));
  item.fileName = text(fields, QStringLiteral("fileName"));
  item.displayPath = text(fields, QStringLiteral("displayPath"));
  item.thumbPath = text(fields, QStringLiteral("thumbPath"));
  item.width = whole(fields, QStringLiteral("width"));
  item.height = whole(fields, QStringLiteral("height"));
  item.durationMs = whole(fields, QStringLiteral("durationMs"));
  // Unlike the width, height and duration, a missing size becomes 0, so a reader cannot tell it
  // from a stored 0.
  item.bytes = whole(fields, QStringLiteral("bytes")).value_or(0);
  const QVariant created = fields.value(QStringLiteral("createdAt"));
  // Without a date-time value the field keeps its default, an invalid QDateTime. The conversion
  // changes only the time zone shown, not the instant.
  if (created.typeId() == QMetaType::QDateTime)
    item.createdAt = created.toDateTime().toLocalTime();
  return item;
}

QString MediaItem::toString() const {
  return QStringLiteral(
             "MediaItem(id: %1, messageId: %2, senderId: %3, kind: %4, status: %5, originalPath: %6, "
             "fileName: %7, "
             "displayPath: %8, thumbPath: %9, width: %10, height: %11, durationMs: %12, bytes: %13, "
             "createdAt: %14)")
      .arg(id, messageId, shown(senderId), mediaKindName(kind), mediaStatusName(status), shown(originalPath),
           shown(fileName), shown(displayPath), shown(thumbPath))
      .arg(shown(width), shown(height), shown(durationMs), QString::number(bytes),
           createdAt.toString(Qt::ISODate));
}

// Absent texts hash as empty and absent numbers as -1. That may make two different items collide
// but never makes equal items differ. The time enters as milliseconds since the epoch, so the same
// instant in two time zones hashes alike, as QDateTime equality also treats it. A field added to
// the struct joins the defaulted equality by itself, but has to be added here by hand to count in
// the hash.
size_t qHash(const MediaItem& m, size_t seed) {
  return qHashMulti(seed, m.id, m.messageId, m.senderId.value_or(QString()), static_cast<int>(m.kind),
                    static_cast<int>(m.status), m.originalPath.value_or(QString()),
                    m.fileName.value_or(QString()), m.displayPath.value_or(QString()),
                    m.thumbPath.value_or(QString()), m.width.value_or(-1), m.height.value_or(-1),
                    m.durationMs.value_or(-1), m.bytes, m.createdAt.toMSecsSinceEpoch());
}

}  // namespace larkspan
