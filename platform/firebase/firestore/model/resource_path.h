#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <compare>

namespace fb::firestore {

// A slash-separated path of segments below the database's "documents" root. Immutable.
class ResourcePath {
 public:
  ResourcePath() = default;
  explicit ResourcePath(QStringList segments) : segments_(std::move(segments)) {}

  // Splits "a/b/c"; leading and trailing slashes are ignored. Throws invalid-argument for an empty segment
  // ("a//b") or a segment "." / "..".
  static ResourcePath fromString(const QString& path);

  const QStringList& segments() const { return segments_; }
  qsizetype size() const { return segments_.size(); }
  bool empty() const { return segments_.isEmpty(); }
  const QString& last() const { return segments_.last(); }
  ResourcePath parent() const;
  ResourcePath child(const QString& segment) const;
  ResourcePath child(const ResourcePath& path) const;
  bool isPrefixOf(const ResourcePath& other) const;
  bool isImmediateParentOf(const ResourcePath& other) const;
  QString toString() const { return segments_.join('/'); }

  friend bool operator==(const ResourcePath&, const ResourcePath&) = default;
  // Segment by segment, each compared by its UTF-8 bytes, as the backend orders document names.
  friend std::strong_ordering operator<=>(const ResourcePath& a, const ResourcePath& b);

 private:
  QStringList segments_;
};

// The path of one document: an even, non-zero number of segments.
class DocumentKey {
 public:
  DocumentKey() = default;
  // Throws invalid-argument when the path does not name a document.
  explicit DocumentKey(ResourcePath path);
  static DocumentKey fromPathString(const QString& path) {
    return DocumentKey(ResourcePath::fromString(path));
  }
  static bool isDocumentKey(const ResourcePath& path) { return !path.empty() && path.size() % 2 == 0; }

  const ResourcePath& path() const { return path_; }
  ResourcePath collectionPath() const { return path_.parent(); }
  QString id() const { return path_.empty() ? QString() : path_.last(); }
  QString toString() const { return path_.toString(); }

  friend bool operator==(const DocumentKey& a, const DocumentKey& b) { return a.order_ == b.order_; }
  // The order of ResourcePath, by one byte comparison: keys are compared in every map and set of documents.
  friend std::strong_ordering operator<=>(const DocumentKey& a, const DocumentKey& b);
  friend size_t qHash(const DocumentKey& key, size_t seed = 0) { return ::qHash(key.order_, seed); }

 private:
  friend class CollectionKeys;
  static void appendOrder(QByteArray& order, const char* utf8, qsizetype size);

  ResourcePath path_;
  // The segments' UTF-8 bytes, each ended by 00 00 (a NUL inside a segment becomes 00 FF), so that byte order
  // is segment order: a shorter segment first, then by UTF-8 bytes.
  QByteArray order_;
};

// The keys of documents directly inside one collection, made from their ids' UTF-8 bytes without encoding
// the collection's path again for each (a cache scan makes thousands).
class CollectionKeys {
 public:
  explicit CollectionKeys(const ResourcePath& collection);
  DocumentKey key(const char* idUtf8, qsizetype size) const;

 private:
  QStringList segments_;
  QByteArray order_;
};

// Which database of which project: "projects/{project}/databases/{database}".
struct DatabaseId {
  QString projectId;
  QString databaseId = QStringLiteral("(default)");

  QString name() const { return QStringLiteral("projects/%1/databases/%2").arg(projectId, databaseId); }
  QString documentsRoot() const { return name() + QStringLiteral("/documents"); }
  friend bool operator==(const DatabaseId&, const DatabaseId&) = default;
};

// Compares two texts by their UTF-8 bytes (the backend's order), not by UTF-16 code units.
std::strong_ordering compareUtf8(const QString& a, const QString& b);

}  // namespace fb::firestore
