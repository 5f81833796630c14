/*
 * Turns field paths between text and a list of segments, and orders them. Caller text goes through
 * a strict dotted parser, backend text through one that understands backtick quotes and backslash
 * escapes; both end in the public constructor, which rejects an empty list or an empty segment.
 * The canonical form quotes and escapes what the second parser reads back, so the two must change
 * together.
 */
#include "platform/firebase/firestore/model/field_path.h"

#include "platform/firebase/firestore/model/resource_path.h"
#include "platform/firebase/firestore/util/status.h"

#include <QRegularExpression>

#include <algorithm>

namespace fb::firestore {

FieldPath::FieldPath(QStringList segments) : segments_(std::move(segments)) {
  if (segments_.isEmpty())
    throwInvalidArgument(QStringLiteral("A field path needs at least one segment"));
  for (const QString& s : segments_) {
    if (s.isEmpty())
      throwInvalidArgument(QStringLiteral("A field path may not contain an empty segment"));
  }
}

FieldPath FieldPath::fromDotted(const QString& path) {
  if (path.isEmpty())
    throwInvalidArgument(QStringLiteral("A field path may not be empty"));
  static const QRegularExpression kForbidden(QStringLiteral("[~*/\\[\\]]"));
  if (path.contains(kForbidden)) {
    throwInvalidArgument(
        QStringLiteral("Invalid field path \"%1\": it may not contain '~', '*', '/', '[' or ']'").arg(path));
  }
  const QStringList parts = path.split('.');
  for (const QString& p : parts) {
    // split() keeps empty parts, so "a..b" arrives as "a", "", "b". Catching that here lets the
    // error quote the whole path, which the constructor no longer has.
    if (p.isEmpty()) {
      throwInvalidArgument(
          QStringLiteral("Invalid field path \"%1\": paths may not start or end with '.' or hold '..'")
              .arg(path));
    }
  }
  return FieldPath(parts);
}

FieldPath FieldPath::fromServerFormat(const QString& path) {
  QStringList segments;
  QString current;
  bool quoted = false;
  for (qsizetype i = 0; i < path.size(); ++i) {
    const QChar c = path[i];
    // An escaped character is taken literally, inside or outside quotes, so this test must come
    // before those for the backtick and the dot. With quotes, `a.b`.c gives "a.b" and "c".
    if (c == '\\' && i + 1 < path.size()) {
      current += path[++i];
    } else if (c == '`') {
      quoted = !quoted;
    } else if (c == '.' && !quoted) {
      segments.append(current);
      current.clear();
    } else {
      current += c;
    }
  }
  segments.append(current);
  return FieldPath(segments);
}

FieldPath FieldPath::documentId() {
  return FieldPath(QStringList{QStringLiteral("__name__")}, true);
}

bool FieldPath::isKeyFieldPath() const {
  return segments_.size() == 1 && segments_[0] == QLatin1String("__name__");
}

FieldPath FieldPath::child(const QString& segment) const {
  QStringList s = segments_;
  s.append(segment);
  // The bool overload skips the constructor's checks, so the segment is taken as given.
  return FieldPath(std::move(s), true);
}

bool FieldPath::isPrefixOf(const FieldPath& other) const {
  return segments_.size() <= other.segments_.size() &&
         std::equal(segments_.begin(), segments_.end(), other.segments_.begin());
}

QString FieldPath::canonicalString() const {
  static const QRegularExpression kSimple(QStringLiteral("^[_a-zA-Z][_a-zA-Z0-9]*$"));
  QStringList out;
  for (const QString& s : segments_) {
    if (kSimple.match(s).hasMatch()) {
      out.append(s);
    } else {
      QString escaped = s;
      // Backslashes go first; otherwise those added for the backticks would be doubled too.
      escaped.replace('\\', QStringLiteral("\\\\")).replace('`', QStringLiteral("\\`"));
      out.append('`' + escaped + '`');
    }
  }
  return out.join('.');
}

std::strong_ordering operator<=>(const FieldPath& a, const FieldPath& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const auto c = compareUtf8(a.segments_[i], b.segments_[i]);
    if (c != 0)
      return c;
  }
  return a.size() <=> b.size();
}

}  // namespace fb::firestore
