/*
 * Parses and orders resource paths, and gives each document key a byte string whose plain byte
 * comparison yields the same order as comparing the path segment by segment. A key builds that
 * string from its path, or a collection encodes its own segments once and then adds one id per
 * key. Both routes must produce identical bytes for the same path, since key comparison looks at
 * nothing else.
 */
#include "platform/firebase/firestore/model/resource_path.h"

#include "platform/firebase/firestore/util/status.h"

#include <cstring>

#include <algorithm>

namespace fb::firestore {

std::strong_ordering compareUtf8(const QString& a, const QString& b) {
  // UTF-16 order equals code point order except where surrogates meet code units above them; only then
  // convert.
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode();
    const char16_t y = b[i].unicode();
    if (x == y)
      continue;
    const bool xs = QChar::isSurrogate(x);
    const bool ys = QChar::isSurrogate(y);
    if (xs == ys)
      return x <=> y;
    // For example, U+1F600 starts with the unit D83D, which is below FF01, yet its code point is
    // above U+FF01. Its UTF-8 form agrees, starting with F0 against EF.
    return xs ? std::strong_ordering::greater : std::strong_ordering::less;  // surrogates encode >= U+10000
  }
  return a.size() <=> b.size();
}

ResourcePath ResourcePath::fromString(const QString& path) {
  QString trimmed = path;
  // Slashes at either end are dropped, so "/a/b/" gives "a" and "b", and "/" gives the empty path.
  // An inner "a//b" still fails below.
  while (trimmed.startsWith('/'))
    trimmed.remove(0, 1);
  while (trimmed.endsWith('/'))
    trimmed.chop(1);
  if (trimmed.isEmpty())
    return {};
  QStringList segments = trimmed.split('/');
  for (const QString& segment : segments) {
    if (segment.isEmpty()) {
      throwInvalidArgument(
          QStringLiteral("Invalid path \"%1\": paths must not contain an empty segment").arg(path));
    }
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
      throwInvalidArgument(
          QStringLiteral("Invalid path \"%1\": a segment may not be \".\" or \"..\"").arg(path));
    }
    // The two tests may overlap, so "__" and "___" are rejected as well.
    if (segment.startsWith(QLatin1String("__")) && segment.endsWith(QLatin1String("__"))) {
      throwInvalidArgument(
          QStringLiteral("Invalid path \"%1\": segments like __name__ are reserved").arg(path));
    }
  }
  return ResourcePath(std::move(segments));
}

ResourcePath ResourcePath::parent() const {
  if (segments_.isEmpty())
    return {};
  return ResourcePath(segments_.mid(0, segments_.size() - 1));
}

ResourcePath ResourcePath::child(const QString& segment) const {
  QStringList s = segments_;
  s.append(segment);
  return ResourcePath(std::move(s));
}

ResourcePath ResourcePath::child(const ResourcePath& path) const {
  QStringList s = segments_;
  s.append(path.segments_);
  return ResourcePath(std::move(s));
}

bool ResourcePath::isPrefixOf(const ResourcePath& other) const {
  // Paths of one collection's documents mostly share their segments' text: equal without reading it.
  auto same = [](const QString& a, const QString& b) {
    // Strings that share one buffer and length must be equal, which skips the character
    // comparison; separately stored text still gets the full one.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
  };
  return segments_.size() <= other.segments_.size() &&
         std::equal(segments_.begin(), segments_.end(), other.segments_.begin(), same);
}

bool ResourcePath::isImmediateParentOf(const ResourcePath& other) const {
  return segments_.size() + 1 == other.segments_.size() && isPrefixOf(other);
}

std::strong_ordering operator<=>(const ResourcePath& a, const ResourcePath& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    if (a.segments_[i] == b.segments_[i])
      continue;  // the common case, and a fast one
    return compareUtf8(a.segments_[i], b.segments_[i]);
  }
  return a.size() <=> b.size();
}

DocumentKey::DocumentKey(ResourcePath path) : path_(std::move(path)) {
  if (!isDocumentKey(path_)) {
    throwInvalidArgument(
        QStringLiteral("Invalid document path \"%1\": a document path needs an even number of "
                       "segments, it has %2")
            .arg(path_.toString())
            .arg(path_.size()));
  }
  for (const QString& segment : path_.segments()) {
    // The order bytes are made from the checked path, after it was moved into place, and have to
    // stay in step with it.
    const QByteArray utf8 = segment.toUtf8();
    appendOrder(order_, utf8.constData(), utf8.size());
  }
}

void DocumentKey::appendOrder(QByteArray& order, const char* utf8, qsizetype size) {
  // Each segment ends in 00 00, and a zero byte inside one becomes 00 FF, so an end mark sorts
  // below anything that continues the segment. "a" gives 61 00 00, "a" plus a zero byte gives 61
  // 00 FF 00 00, and "ab" gives 61 62 00 00, which is their order.
  if (std::memchr(utf8, '\0', static_cast<size_t>(size))) {
    for (qsizetype i = 0; i < size; ++i)
      utf8[i] ? order.append(utf8[i]) : order.append("\0\xff", 2);
  } else {
    order.append(utf8, size);
  }
  order.append("\0\0", 2);
}

// Encodes the collection's segments once; key() then copies these bytes instead of encoding them
// again for each document.
CollectionKeys::CollectionKeys(const ResourcePath& collection) : segments_(collection.segments()) {
  for (const QString& segment : segments_) {
    const QByteArray utf8 = segment.toUtf8();
    DocumentKey::appendOrder(order_, utf8.constData(), utf8.size());
  }
}

// The id must be valid UTF-8: the path holds the decoded text while the order bytes take the input
// as it is, and the two have to agree.
DocumentKey CollectionKeys::key(const char* idUtf8, qsizetype size) const {
  DocumentKey out;
  QStringList segments;
  segments.reserve(segments_.size() + 1);
  segments.append(segments_);
  segments.append(QString::fromUtf8(idUtf8, size));
  out.path_ = ResourcePath(std::move(segments));
  // Adding the id to a collection path must give an even number of segments: "users" becomes 2,
  // but "users/al" would become 3 and throws.
  if (!DocumentKey::isDocumentKey(out.path_))
    throwInvalidArgument(QStringLiteral("Not a collection: %1").arg(ResourcePath(segments_).toString()));
  // Escaping makes such an id longer than its input, so the exact size used below would not fit.
  if (std::memchr(idUtf8, '\0', static_cast<size_t>(size))) {
    out.order_ = order_;
    DocumentKey::appendOrder(out.order_, idUtf8, size);
    return out;
  }
  // The common case in one allocation of the exact size: the collection's bytes, the id's, the end mark.
  out.order_ = QByteArray(order_.size() + size + 2, Qt::Uninitialized);
  // The buffer starts uninitialized, so the copies and the end mark must fill it completely. For
  // collection "users" and id "al" that is 7 + 2 + 2 = 11 bytes, the same as appendOrder() would
  // give.
  char* at = out.order_.data();
  std::memcpy(at, order_.constData(), static_cast<size_t>(order_.size()));
  std::memcpy(at + order_.size(), idUtf8, static_cast<size_t>(size));
  at[order_.size() + size] = '\0';
  at[order_.size() + size + 1] = '\0';
  return out;
}

std::strong_ordering operator<=>(const DocumentKey& a, const DocumentKey& b) {
  const qsizetype n = std::min(a.order_.size(), b.order_.size());
  // memcmp compares bytes as unsigned, which UTF-8 order relies on. A default-made key may have no
  // bytes, and then the sizes decide.
  const int c = n ? std::memcmp(a.order_.constData(), b.order_.constData(), static_cast<size_t>(n)) : 0;
  if (c != 0)
    return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  // When one string is a prefix of the other, the shorter sorts first, so a document comes before
  // the documents nested under it.
  return a.order_.size() <=> b.order_.size();
}

}  // namespace fb::firestore
