/*
 * Turns location text into a Location and builds encoded text from plain values. parse cuts off
 * the fragment first, then the query, then splits the path and the query into pieces. The pieces
 * are decoded after the split, so an encoded separator stays inside its value. percentEncode works
 * on UTF-8 bytes for both encoders, which differ in the characters they keep and in how they write
 * a space.
 */
#include "platform/router/location.h"

#include <cstring>

namespace router {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

QString percentEncode(const QString& value, const char* keep, bool spaceAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const QByteArray bytes = value.toUtf8();
  QString out;
  out.reserve(bytes.size());
  for (const char raw : bytes) {
    const auto c = static_cast<unsigned char>(raw);
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // strchr also matches the terminating zero of keep, so a zero byte is ruled out first and ends
    // up as "%00".
    if (alphanumeric || (c < 0x80 && c != 0 && std::strchr(keep, c))) {
      out += QLatin1Char(static_cast<char>(c));
    } else if (spaceAsPlus && c == ' ') {
      out += QLatin1Char('+');
    } else {
      out += QLatin1Char('%');
      // The high half of the byte picks the first digit and the low half the second: "/" is 0x2F
      // and becomes "%2F".
      out += QLatin1Char(kHex[c >> 4]);
      out += QLatin1Char(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

QString decodeComponent(QStringView encoded, bool plusIsSpace) {
  if (!encoded.contains(u'%') && !(plusIsSpace && encoded.contains(u'+')))
    return encoded.toString();
  const QByteArray bytes = encoded.toUtf8();
  QByteArray out;
  out.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // The bound wants two more bytes, so "%4" at the end of the text stays as it is.
    if (c == '%' && i + 2 < bytes.size() && hexValue(bytes[i + 1]) >= 0 && hexValue(bytes[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(bytes[i + 1]) * 16 + hexValue(bytes[i + 2]));
      i += 2;
    } else if (plusIsSpace && c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // One character may span several escapes, so the bytes are collected first and decoded together:
  // "%C3%A9" is two bytes but one character.
  return QString::fromUtf8(out);
}

QString encodePathComponent(const QString& value) {
  return percentEncode(value, "-_.!~*'()", false);
}

QString encodeQueryComponent(const QString& value) {
  return percentEncode(value, "-_.*", true);
}

QString locationWithQuery(const QString& path, const std::vector<QueryItem>& query) {
  QString out = path;
  for (std::size_t i = 0; i < query.size(); ++i) {
    out += QLatin1Char(i == 0 ? '?' : '&');
    out += encodeQueryComponent(query[i].name);
    out += QLatin1Char('=');
    out += encodeQueryComponent(query[i].value);
  }
  return out;
}

std::optional<Location> Location::parse(const QString& text) {
  if (!text.startsWith(u'/'))
    return std::nullopt;
  Location location;
  const qsizetype hash = text.indexOf(u'#');
  location.text_ = hash < 0 ? text : text.left(hash);
  const qsizetype question = location.text_.indexOf(u'?');
  location.path_ = question < 0 ? location.text_ : location.text_.left(question);
  location.rawQuery_ = question < 0 ? QString() : location.text_.mid(question + 1);

  // Without this test "/" would split into one empty segment.
  if (location.path_.size() > 1) {
    const QStringView rest = QStringView(location.path_).mid(1);
    for (const QStringView segment : rest.split(u'/'))
      location.segments_.append(decodeComponent(segment, false));
  }
  if (!location.rawQuery_.isEmpty()) {
    for (const QStringView pair : QStringView(location.rawQuery_).split(u'&', Qt::SkipEmptyParts)) {
      // Only the first "=" divides: "a=b=c" is "a" with "b=c", and "a" alone has an empty value.
      const qsizetype equals = pair.indexOf(u'=');
      const QStringView name = equals < 0 ? pair : pair.left(equals);
      const QStringView value = equals < 0 ? QStringView() : pair.mid(equals + 1);
      location.query_.push_back({decodeComponent(name, true), decodeComponent(value, true)});
    }
  }
  return location;
}

std::optional<QString> Location::queryValue(const QString& name) const {
  for (const QueryItem& item : query_) {
    if (item.name == name)
      return item.value;
  }
  return std::nullopt;
}

}  // namespace router
