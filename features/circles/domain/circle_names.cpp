/*
 * Validates and builds circle names, and makes and recognises the ids of connections circles.
 * Names are handled as sequences of code points: text is decoded, trimmed or cut in that form,
 * then turned back into a QString. A character stored as two UTF-16 units therefore counts once
 * towards the limit, and a cut cannot split it.
 */
#include "features/circles/domain/circle_names.h"

#include <QStringView>

namespace larkspan {

namespace {

constexpr qsizetype kMostCodePoints = 80;

// The Unicode White_Space property, and U+FEFF.
bool isTrimmed(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Code points of the text, a lone surrogate counting as one.
std::u32string codePoints(const QString& text) {
  std::u32string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // The bound is tested before the next unit is read, so a high surrogate at the very end goes
    // to the else branch. U+1F600, stored as D83D DE00, becomes one element, and the extra ++i
    // steps over its second half.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
      ++i;
    } else {
      out.push_back(c.unicode());
    }
  }
  return out;
}

QString fromCodePoints(const std::u32string& points) {
  return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}

std::u32string trimmed(std::u32string points) {
  size_t begin = 0;
  while (begin < points.size() && isTrimmed(points[begin]))
    ++begin;
  size_t end = points.size();
  // Stopping at begin makes text of nothing but white space come out empty instead of running end
  // below begin.
  while (end > begin && isTrimmed(points[end - 1]))
    --end;
  return points.substr(begin, end - begin);
}

}  // namespace

QString trimCircleName(const QString& name) {
  return fromCodePoints(trimmed(codePoints(name)));
}

std::optional<QString> circleNameError(const QString& name) {
  const std::u32string points = codePoints(name);
  const std::u32string kept = trimmed(points);
  if (kept.empty())
    return QStringLiteral("Give this circle a name.");
  if (static_cast<qsizetype>(kept.size()) > kMostCodePoints)
    return QStringLiteral("Use 80 characters or fewer.");
  // Scans the untrimmed points, because trimming already strips line feeds and tabs: "Ana\n" trims
  // to "Ana" but is still refused here.
  for (const char32_t c : points) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
      return QStringLiteral("Use a name without line breaks or control characters.");
  }
  return std::nullopt;
}

QString directCircleName(const QString& myName, const QString& partnerName) {
  const std::u32string joined =
      codePoints(trimCircleName(myName) + QStringLiteral(" & ") + trimCircleName(partnerName));
  if (static_cast<qsizetype>(joined.size()) <= kMostCodePoints)
    return fromCodePoints(joined);
  // The cut can expose a space: a first name of 77 code points plus " & " fills all 80, and
  // trimming leaves 79.
  return fromCodePoints(trimmed(joined.substr(0, kMostCodePoints)));
}

QString connectionsCircleOf(const QString& uid) {
  return QStringLiteral("people_") + uid;
}

bool isConnectionsCircle(const QString& circleId) {
  return circleId.startsWith(QStringLiteral("people_"));
}

}  // namespace larkspan
