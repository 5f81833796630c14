#include "core/widgets/count_labels.h"

#include <QStringList>

namespace larkspan {

namespace {

QString counted(qint64 count, const char* word) {
  return groupedNumber(count) + u' ' + QLatin1String(word) + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

QString groupedNumber(qint64 value) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
  const QString digits = QString::number(magnitude);
  QString out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (value < 0)
    out += u'-';
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += u',';
    out += digits[i];
  }
  return out;
}

QString mediaCountLabel(qint64 photos, qint64 videos) {
  QStringList parts;
  if (photos > 0)
    parts << counted(photos, "photo");
  if (videos > 0)
    parts << counted(videos, "video");
  // A count below zero is a damaged record; it reads like none rather than as an empty label.
  if (parts.isEmpty())
    return QStringLiteral("no photos yet");
  return parts.join(QStringLiteral(", "));
}

QString archivedHoldingsLabel(qint64 circles, qint64 photos) {
  return counted(circles, "circle") + QStringLiteral(" \u00B7 ") + counted(photos, "photo") +
         QStringLiteral(" still yours");
}

}  // namespace larkspan
