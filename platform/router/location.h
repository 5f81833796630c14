#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace router {

// One name and value of a location's query, both decoded.
struct QueryItem {
  QString name;
  QString value;

  friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

// A location: a path that begins with "/", optionally followed by "?" and a query. A "#" and what follows is
// not part of the location and is dropped.
//
// Path segments are split on "/" before they are percent-decoded, so an encoded "/" (%2F) stays inside its
// segment. Query names and values are form-decoded ("+" is a space, then percent-decoding). Decoding is
// UTF-8; a "%" that is not followed by two hexadecimal digits stays as it is.
class Location {
 public:
  Location() = default;

  // None when the text does not begin with "/".
  static std::optional<Location> parse(const QString& text);

  // The location as given, without a fragment.
  const QString& text() const { return text_; }
  // The path as given (still encoded).
  const QString& path() const { return path_; }
  // The query as given (still encoded), without the "?".
  const QString& rawQuery() const { return rawQuery_; }
  // The decoded path segments: "/" has none, "/a/" has "a" and an empty one.
  const QStringList& segments() const { return segments_; }
  const std::vector<QueryItem>& query() const { return query_; }
  // The first value given for the name; none when the name is absent.
  std::optional<QString> queryValue(const QString& name) const;

  friend bool operator==(const Location& a, const Location& b) { return a.text_ == b.text_; }

 private:
  QString text_;
  QString path_;
  QString rawQuery_;
  QStringList segments_;
  std::vector<QueryItem> query_;
};

// Percent-decodes UTF-8; with plusIsSpace, "+" first becomes a space (form decoding).
QString decodeComponent(QStringView encoded, bool plusIsSpace);

// Encodes a value for one path segment: letters, digits and - _ . ! ~ * ' ( ) stay, every other character
// becomes its UTF-8 bytes as "%XX" (a space is %20, "/" is %2F).
QString encodePathComponent(const QString& value);

// Form-encodes a query name or value: a space becomes "+", letters, digits and - _ . * stay, the rest "%XX".
QString encodeQueryComponent(const QString& value);

// The path followed by the form-encoded query, in the order given; no "?" when the query is empty.
QString locationWithQuery(const QString& path, const std::vector<QueryItem>& query);

}  // namespace router
