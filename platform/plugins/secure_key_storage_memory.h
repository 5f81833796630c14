#pragma once

#include "platform/plugins/secure_key_storage.h"

#include <QStringList>

#include <map>
#include <optional>

namespace plugins {

// Secrets in memory, for tests: records every operation by key, and fails on request.
class MemorySecureKeyStorage final : public SecureKeyStorage {
 public:
  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray secret) override;
  QCoro::Task<void> remove(QString key) override;

  // What is stored, without going through the interface.
  std::optional<QByteArray> stored(const QString& key) const;
  void put(const QString& key, const QByteArray& secret) { secrets_[key] = secret; }
  bool empty() const { return secrets_.empty(); }

  // Every operation from now on fails with this error until cleared with nullopt.
  void setFailure(std::optional<SecureKeyStorageError::Kind> kind) { failure_ = kind; }
  // Reads of this key fail as corrupt (what is stored cannot be read back) until it is written or removed.
  void markCorrupt(const QString& key) { corrupt_[key] = true; }

  // "read KEY", "write KEY", "remove KEY" in call order. Never the secret.
  const QStringList& log() const { return log_; }

 private:
  void failIfAsked(const char* operation, const QString& key);

  std::map<QString, QByteArray> secrets_;
  std::map<QString, bool> corrupt_;
  std::optional<SecureKeyStorageError::Kind> failure_;
  QStringList log_;
};

}  // namespace plugins
