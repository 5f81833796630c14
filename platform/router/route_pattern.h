#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace router {

// A route table that cannot be built: a bad pattern, a duplicate name or key, a route that cannot show
// anything. The message names the route and the fault.
class RouteTableError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A full path pattern such as "/circles/:circleId/chat": literal segments and ":name" parameter segments. A
// parameter takes one whole, non-empty segment; its name is one or more ASCII letters, digits or underscores.
class RoutePattern {
 public:
  struct Segment {
    QString text;  // the literal, or the parameter's name
    bool parameter = false;
  };

  RoutePattern() = default;

  // The pattern of a top-level route (parent null: must begin with "/") or of a child, whose relative pattern
  // (no leading "/") is appended to the parent's. Throws RouteTableError for an empty segment, a malformed
  // or duplicate parameter name, or a leading "/" where none belongs.
  static RoutePattern compile(const RoutePattern* parent, const QString& path);

  const QString& text() const { return text_; }
  const std::vector<Segment>& segments() const { return segments_; }
  QStringList parameterNames() const;

  // Matches the pattern against the first segments of a decoded path. On success adds the parameters to
  // `parameters` and returns true; literal segments compare exactly (case-sensitive).
  bool matchesPrefix(const QStringList& path, QMap<QString, QString>* parameters) const;

  // The path with each parameter's value percent-encoded; a missing value gives an empty segment.
  QString fill(const QMap<QString, QString>& parameters) const;

 private:
  QString text_;
  std::vector<Segment> segments_;
};

}  // namespace router
