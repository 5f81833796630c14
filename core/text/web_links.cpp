#include "core/text/web_links.h"

namespace larkspan {

namespace {

bool isAsciiWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// What ends an address: white space, angle brackets and quotes, control characters, invisible formatting.
bool endsAddress(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case u'<':
    case u'>':
    case u'"':
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0x007F:
      return true;
    default:
      break;
  }
  return c <= 0x001F || (c >= 0x2000 && c <= 0x200A) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F);
}

bool startsWithAt(const QString& text, qsizetype at, QLatin1StringView word) {
  return text.size() - at >= word.size() &&
         QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// The end of an address starting at `at`, or -1 when none starts there.
qsizetype matchAt(const QString& text, qsizetype at) {
  if (at > 0 && isAsciiWordChar(text[at - 1].unicode()))
    return -1;
  if (!startsWithAt(text, at, QLatin1StringView("http")))
    return -1;
  qsizetype i = at + 4;
  if (i < text.size() && (text[i] == u's' || text[i] == u'S'))
    ++i;
  if (!startsWithAt(text, i, QLatin1StringView("://")))
    return -1;
  i += 3;
  const qsizetype bodyStart = i;
  while (i < text.size() && !endsAddress(text[i].unicode()))
    ++i;
  return i > bodyStart ? i : -1;
}

// The bracket pairs whose unbalanced closing half is trimmed from an address's end.
constexpr char16_t kOpening[] = {u'(', u'[', u'{'};
constexpr char16_t kClosing[] = {u')', u']', u'}'};

int bracketKind(char16_t c, const char16_t (&halves)[3]) {
  for (int kind = 0; kind < 3; ++kind) {
    if (halves[kind] == c)
      return kind;
  }
  return -1;
}

// Counts each kind of bracket once, then keeps the counts as the end moves in, so a long run of closing
// brackets costs one pass, not one pass per bracket.
qsizetype trimmedLength(QStringView candidate) {
  qsizetype opened[3] = {0, 0, 0};
  qsizetype closed[3] = {0, 0, 0};
  for (const QChar c : candidate) {
    if (const int kind = bracketKind(c.unicode(), kOpening); kind >= 0)
      ++opened[kind];
    else if (const int closing = bracketKind(c.unicode(), kClosing); closing >= 0)
      ++closed[closing];
  }
  qsizetype length = candidate.size();
  while (length > 0) {
    const char16_t last = candidate[length - 1].unicode();
    if (last == u'.' || last == u',' || last == u'!' || last == u'?' || last == u':' || last == u';' ||
        last == u'\'') {
      --length;
      continue;
    }
    const int kind = bracketKind(last, kClosing);
    if (kind < 0 || closed[kind] <= opened[kind])
      break;
    --closed[kind];
    --length;
  }
  return length;
}

}  // namespace

QList<WebLink> webLinks(const QString& text) {
  QList<WebLink> links;
  qsizetype at = 0;
  while (at < text.size()) {
    const qsizetype end = matchAt(text, at);
    if (end < 0) {
      ++at;
      continue;
    }
    const QStringView match = QStringView(text).mid(at, end - at);
    if (match.back() != QChar(0x2026)) {
      const qsizetype length = trimmedLength(match);
      const QUrl uri(match.left(length).toString(), QUrl::TolerantMode);
      const QString scheme = uri.scheme();
      if (uri.isValid() && (scheme == u"http" || scheme == u"https") && !uri.host().isEmpty())
        links.append(WebLink{at, at + length, uri});
    }
    at = end;
  }
  return links;
}

}  // namespace larkspan
