#pragma once

#include <QString>
#include <QStringList>

#include <compare>

namespace fb::firestore {

// A path to a field inside a document: "address.city" is {"address", "city"}. The special path of the
// document id is documentId() ("__name__").
class FieldPath {
 public:
  FieldPath() = default;
  // Segments as given: any text is allowed except an empty segment (throws invalid-argument).
  explicit FieldPath(QStringList segments);

  // Parses a dotted path ("a.b.c"). Throws invalid-argument for an empty path or segment, or one of "~*/[]".
  static FieldPath fromDotted(const QString& path);
  // Parses the backend's canonical form, where segments may be quoted in backticks (`a.b`.c).
  static FieldPath fromServerFormat(const QString& path);
  static FieldPath documentId();

  const QStringList& segments() const { return segments_; }
  qsizetype size() const { return segments_.size(); }
  bool empty() const { return segments_.isEmpty(); }
  bool isKeyFieldPath() const;
  FieldPath parent() const { return FieldPath(segments_.mid(0, segments_.size() - 1), true); }
  FieldPath child(const QString& segment) const;
  bool isPrefixOf(const FieldPath& other) const;
  // The canonical form the backend accepts: simple segments bare, others in backticks with \ and ` escaped.
  QString canonicalString() const;

  friend bool operator==(const FieldPath&, const FieldPath&) = default;
  friend std::strong_ordering operator<=>(const FieldPath& a, const FieldPath& b);

 private:
  FieldPath(QStringList segments, bool) : segments_(std::move(segments)) {}
  QStringList segments_;
};

}  // namespace fb::firestore
