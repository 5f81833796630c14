#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace fb::storage {

// What a put sets on the object besides its bytes.
struct SettableMetadata {
  std::optional<QString> contentType;
  std::optional<QString> cacheControl;
  std::optional<QString> contentDisposition;
  std::optional<QString> contentEncoding;
  std::optional<QString> contentLanguage;
  QMap<QString, QString> customMetadata;
};

// An object's metadata as the service reports it.
struct FullMetadata {
  QString bucket;
  QString fullPath;
  QString name;  // the last segment of fullPath
  qint64 size = 0;
  qint64 generation = 0;
  qint64 metageneration = 0;
  QDateTime timeCreated;
  QDateTime updated;
  QString md5Hash;
  std::optional<QString> contentType;
  std::optional<QString> cacheControl;
  std::optional<QString> contentDisposition;
  std::optional<QString> contentEncoding;
  std::optional<QString> contentLanguage;
  QMap<QString, QString> customMetadata;
  // Tokens of the object's download addresses; bearer secrets, never logged.
  QStringList downloadTokens;
};

}  // namespace fb::storage
