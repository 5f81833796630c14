#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace larkspan::compact_json {

// Compact JSON text with members in the order given, as the request hash and the encryption's associated
// data need it byte for byte: no white space; strings escape only the quotation mark, the backslash and the
// characters below U+0020 (\b \t \n \f \r, else \u00xx), lone surrogates as \uxxxx (lower-case hex); every
// other character stands as its UTF-8 bytes.
QByteArray string(const QString& text);
QByteArray optionalString(const std::optional<QString>& text);
QByteArray integer(qint64 value);
QByteArray null();
QByteArray stringArray(const QStringList& items);
// Each element already compact JSON text.
QByteArray array(const std::vector<QByteArray>& elements);
QByteArray object(const std::vector<std::pair<QString, QByteArray>>& members);

}  // namespace larkspan::compact_json
