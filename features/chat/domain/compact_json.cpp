/*
 * Writes JSON text piece by piece into byte arrays, so the caller alone decides the member order.
 * Each public function returns one finished JSON value, and the array and object writers paste
 * such values in unchanged, so a larger text is built from the inside out. Escaping happens only
 * in the string writer, which object keys pass through as well.
 */
#include "features/chat/domain/compact_json.h"

namespace larkspan::compact_json {

namespace {

void appendHexEscape(QByteArray& out, char16_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(unit >> shift) & 0xF];
}

// Expects a code point that is no surrogate; the caller sorts those out first. U+00E9 takes the
// two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendCodePoint(QByteArray& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

QByteArray string(const QString& text) {
  QByteArray out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = units[i];
    // Each continue goes on with the next unit of the loop, so a character with a short escape is
    // not written again below.
    switch (unit) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\b':
        out += "\\b";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\f':
        out += "\\f";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (unit < 0x20) {
      appendHexEscape(out, unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of i
      // keeps the low half from being taken for a lone surrogate.
      appendCodePoint(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendHexEscape(out, unit);  // a lone surrogate has no UTF-8 form
    } else {
      appendCodePoint(out, unit);
    }
  }
  out += '"';
  return out;
}

// None gives the bare word null and an empty text gives two quotation marks, so the two stay
// distinct.
QByteArray optionalString(const std::optional<QString>& text) {
  return text ? string(*text) : null();
}

QByteArray integer(qint64 value) {
  return QByteArray::number(value);
}

QByteArray null() {
  return QByteArrayLiteral("null");
}

QByteArray stringArray(const QStringList& items) {
  std::vector<QByteArray> elements;
  elements.reserve(items.size());
  for (const QString& item : items)
    elements.push_back(string(item));
  return array(elements);
}

QByteArray array(const std::vector<QByteArray>& elements) {
  QByteArray out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0)
      out += ',';
    out += elements[i];
  }
  out += ']';
  return out;
}

// Keys are neither sorted nor checked for duplicates.
QByteArray object(const std::vector<std::pair<QString, QByteArray>>& members) {
  QByteArray out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0)
      out += ',';
    out += string(members[i].first);
    out += ':';
    out += members[i].second;
  }
  out += '}';
  return out;
}

}  // namespace larkspan::compact_json
