/*
 * Trims a typed title or place, then gives the message of its first fault or none.
 */
#include "features/events/domain/event_texts.h"

#include <QList>

namespace larkspan {

namespace {

// QString::size() counts UTF-16 units, so an emoji stored as a surrogate pair would count as two;
// in UCS-4 it is one.
qsizetype codePoints(const QString& text) {
  return static_cast<qsizetype>(text.toUcs4().size());
}

}  // namespace

std::optional<QString> eventTitleError(const QString& title) {
  const QString trimmed = title.trimmed();
  if (trimmed.isEmpty())
    return QStringLiteral("Give this get-together a name.");
  if (codePoints(trimmed) > kEventTitleMost)
    return QStringLiteral("Use 80 characters or fewer.");
  return std::nullopt;
}

std::optional<QString> eventPlaceError(const QString& place) {
  if (codePoints(place.trimmed()) > kEventPlaceMost)
    return QStringLiteral("Use 120 characters or fewer.");
  return std::nullopt;
}

}  // namespace larkspan
