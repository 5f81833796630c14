/*
 * Chooses the storage backend when the program asks for one and derives the file names that the
 * file-based backends share.
 */
#include "platform/plugins/secure_key_storage.h"

#include <QCryptographicHash>

#ifdef Q_OS_WIN
#include "platform/plugins/secure_key_storage_dpapi.h"
#else
#include "platform/plugins/secure_key_storage_file.h"
#include "platform/plugins/secure_key_storage_secret_service.h"
#endif

namespace plugins {

std::unique_ptr<SecureKeyStorage> createSecureKeyStorage(const QString& applicationId,
                                                         const QString& fallbackDirectory) {
#ifdef Q_OS_WIN
  Q_UNUSED(applicationId);
  return std::make_unique<DpapiSecureKeyStorage>(fallbackDirectory);
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Decided once, here: the returned object keeps its backend even if a secret service appears or
  // goes away later.
  if (secret_service::available(bus))
    return std::make_unique<SecretServiceKeyStorage>(bus, applicationId);
  return std::make_unique<KeyFileSecureKeyStorage>(fallbackDirectory);
#endif
}

QString secretFilePath(const QString& directory, const QString& key) {
  // The name is 64 hex digits plus ".secret", 71 characters for a key of any length. Changing this
  // scheme would orphan stored files.
  const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
  return directory + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".secret");
}

}  // namespace plugins
