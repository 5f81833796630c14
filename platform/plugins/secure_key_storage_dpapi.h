#pragma once

// Windows only: built when the target is Windows, never on Linux.

#include "platform/plugins/secure_key_storage.h"

namespace plugins {

// Secrets sealed with DPAPI for the signed-in Windows user (CryptProtectData, the key name as extra entropy),
// one
// "<sha-256 of the key name>.secret" file per secret in the folder. Only the same user on the same machine
// can open them. Writes replace files atomically.
class DpapiSecureKeyStorage final : public SecureKeyStorage {
 public:
  explicit DpapiSecureKeyStorage(QString directory);

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray secret) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString secretPath(const QString& key) const;

  QString directory_;
};

}  // namespace plugins
