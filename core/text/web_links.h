#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace larkspan {

// One web address found in a text. start and end (just past the last character) count UTF-16 code units.
struct WebLink {
  qsizetype start = 0;
  qsizetype end = 0;
  QUrl uri;

  friend bool operator==(const WebLink&, const WebLink&) = default;
};

// The http and https addresses in the text, in order; never fails. An address starts at a word boundary
// with "http://" or "https://" (any case) and runs to white space, "<", ">", a double or typographic quote, a
// control or invisible formatting character. One that ends in "…" is shortened and not a link; trailing
// punctuation (. , ! ? : ; ') and unbalanced closing brackets are not part of it; what is left must parse
// with an http(s) scheme and a host.
QList<WebLink> webLinks(const QString& text);

}  // namespace larkspan
