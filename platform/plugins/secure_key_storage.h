#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace plugins {

// Why a secure key storage operation failed. Messages never contain the secret.
class SecureKeyStorageError : public base::Failure {
 public:
  enum class Kind {
    unavailable,  // the store cannot be reached or refused now (locked keyring, no permission); may work
                  // later
    corrupt,      // something is stored under the key but cannot be read back; it will never read
  };

  SecureKeyStorageError(Kind kind, const QString& message) : base::Failure(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Small secrets (a session's refresh token) kept by the platform so that they are never on disk in the clear:
// Windows DPAPI; on Linux the secret service where one runs, else a key file readable only by its owner that
// protects an encrypted file per secret. Keys are short names chosen by the caller. UI thread only.
class SecureKeyStorage {
 public:
  virtual ~SecureKeyStorage() = default;

  // The secret stored under key, or nullopt when there is none. Fails with SecureKeyStorageError.
  virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
  // Stores the secret under key, replacing what was there. Fails with SecureKeyStorageError.
  virtual QCoro::Task<void> write(QString key, QByteArray secret) = 0;
  // Removes the secret under key; removing nothing succeeds. Fails with SecureKeyStorageError.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// The platform's storage for this application: DPAPI on Windows; on Linux the secret service when the session
// bus has one (running or activatable), else the key file storage in fallbackDirectory.
// The file that holds the secret of `key` in `directory`, for the storages that keep one file per secret. Key
// names never become path parts: outside text cannot reach another file.
QString secretFilePath(const QString& directory, const QString& key);

std::unique_ptr<SecureKeyStorage> createSecureKeyStorage(const QString& applicationId,
                                                         const QString& fallbackDirectory);

}  // namespace plugins
