/*
 * Compiles route patterns into lists of literal and parameter segments, matches decoded paths
 * against such a list, and fills one back into a path. A child's list begins with a copy of its
 * parent's, so a compiled pattern stands on its own and is matched from the start of the path.
 * Faults in a pattern throw while compiling; matching just answers false.
 */
#include "platform/router/route_pattern.h"

#include "platform/router/location.h"

namespace router {

namespace {

bool isParameterName(QStringView name) {
  if (name.isEmpty())
    return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    if (!ok)
      return false;
  }
  return true;
}

[[noreturn]] void refuse(const QString& pattern, const QString& why) {
  throw RouteTableError(QStringLiteral("Route pattern \"%1\": %2").arg(pattern, why).toStdString());
}

}  // namespace

RoutePattern RoutePattern::compile(const RoutePattern* parent, const QString& path) {
  RoutePattern pattern;
  QStringView own(path);
  if (parent == nullptr) {
    if (!path.startsWith(u'/'))
      refuse(path, QStringLiteral("a top-level pattern must begin with \"/\""));
    pattern.text_ = path;
    own = own.mid(1);
  } else {
    if (path.startsWith(u'/')) {
      refuse(path,
             QStringLiteral("a child pattern is relative to its parent \"%1\" and must not begin with \"/\"")
                 .arg(parent->text_));
    }
    pattern.segments_ = parent->segments_;
    // The parent "/" already ends in a slash; joining with another one would give "//circles".
    pattern.text_ =
        parent->text_ == QStringLiteral("/") ? QStringLiteral("/") + path : parent->text_ + u'/' + path;
  }
  // "/" alone has no segments; anything else must split into non-empty ones.
  if (parent != nullptr || !own.isEmpty()) {
    // The split keeps empty parts, so "/a//b", "/a/" and an empty child path are refused by the
    // check below.
    for (const QStringView segment : own.split(u'/')) {
      if (segment.isEmpty())
        refuse(pattern.text_, QStringLiteral("empty segment"));
      if (segment.startsWith(u':')) {
        const QStringView name = segment.mid(1);
        if (!isParameterName(name)) {
          refuse(pattern.text_, QStringLiteral("parameter \"%1\" needs a name of letters, digits or \"_\"")
                                    .arg(segment.toString()));
        }
        // The list already holds the parent's segments, so ":id" below "/circles/:id" is refused
        // too. Parameters are stored by name, and a second value would overwrite the first.
        for (const Segment& existing : pattern.segments_) {
          if (existing.parameter && existing.text == name) {
            refuse(pattern.text_, QStringLiteral("parameter \"%1\" appears twice").arg(name.toString()));
          }
        }
        pattern.segments_.push_back({name.toString(), true});
      } else {
        if (segment.contains(u':')) {
          refuse(
              pattern.text_,
              QStringLiteral("\":\" inside segment \"%1\"; a parameter takes a whole segment").arg(segment));
        }
        pattern.segments_.push_back({segment.toString(), false});
      }
    }
  }
  return pattern;
}

QStringList RoutePattern::parameterNames() const {
  QStringList names;
  for (const Segment& segment : segments_) {
    if (segment.parameter)
      names.append(segment.text);
  }
  return names;
}

bool RoutePattern::matchesPrefix(const QStringList& path, QMap<QString, QString>* parameters) const {
  // A path longer than the pattern is fine: matchNode compares the lengths to tell a full match
  // from one that continues in child routes.
  if (path.size() < static_cast<qsizetype>(segments_.size()))
    return false;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const QString& given = path[static_cast<qsizetype>(i)];
    if (segments_[i].parameter ? given.isEmpty() : given != segments_[i].text)
      return false;
  }
  // Done in a second pass so that the caller's map stays untouched when a later segment fails to
  // match.
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i].parameter)
      parameters->insert(segments_[i].text, path[static_cast<qsizetype>(i)]);
  }
  return true;
}

QString RoutePattern::fill(const QMap<QString, QString>& parameters) const {
  // The loop below would give an empty string for the pattern "/".
  if (segments_.empty())
    return QStringLiteral("/");
  QString out;
  for (const Segment& segment : segments_) {
    out += u'/';
    out += segment.parameter ? encodePathComponent(parameters.value(segment.text)) : segment.text;
  }
  return out;
}

}  // namespace router
