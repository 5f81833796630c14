#pragma once

#include "platform/plugins/secure_key_storage.h"

namespace plugins {

// Secrets in files for desktops without a secret service. The folder (made 0700) holds "storage.key", 32
// random bytes readable only by their owner (0600), and one "<sha-256 of the key name>.secret" per secret,
// sealed with AES-256-GCM under that key and bound to its key name. A key file that others could read, or
// that is not the owner's, is never used: its secrets count as lost and a new key is made for the next write.
// Writes replace files atomically. POSIX only.
class KeyFileSecureKeyStorage final : public SecureKeyStorage {
 public:
  explicit KeyFileSecureKeyStorage(QString directory);

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray secret) override;
  QCoro::Task<void> remove(QString key) override;

  const QString& directory() const { return directory_; }

 private:
  QString secretPath(const QString& key) const;
  QString keyPath() const;

  QString directory_;
};

// AES-256-GCM with a random 96-bit nonce: "LKS1" | nonce | ciphertext | tag. The associated data binds the
// sealed bytes to what they are for. Exposed for tests; openSealed gives nullopt for anything it cannot
// verify.
QByteArray sealSecret(const QByteArray& key, const QByteArray& associatedData, const QByteArray& plain);
std::optional<QByteArray> openSealed(const QByteArray& key, const QByteArray& associatedData,
                                     const QByteArray& sealed);

}  // namespace plugins
