#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace larkspan::json_read {

// Readers of stored JSON members; each throws ChatJsonError naming the member when its type is wrong.
QString requiredString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
// A number taken as a whole number (a fraction is cut off).
qint64 requiredInteger(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);

}  // namespace larkspan::json_read
