#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>

#include <memory>
#include <optional>

namespace plugins {
class SecureKeyStorage;
}

namespace larkspan {

// Protects the per-message keys that queued writes keep in the outbox file, so the file alone opens no
// message. A protected key is never 32 bytes long, so a key stored plainly by an older version is told
// apart. Safe from any thread.
class MessageKeyProtection {
 public:
  virtual ~MessageKeyProtection() = default;

  virtual QByteArray protect(const QByteArray& key) const = 0;
  // None when it cannot be unprotected here (another user or machine, damaged).
  virtual std::optional<QByteArray> unprotect(const QByteArray& sealed) const = 0;
};

// Seals keys with AES-256-GCM under a wrapping key that the platform's secure key storage keeps (the secret
// service, or the owner-only key file). Output: nonce, ciphertext, tag (60 bytes for a 32-byte key).
class WrappedKeyProtection final : public MessageKeyProtection {
 public:
  explicit WrappedKeyProtection(QByteArray wrappingKey);

  QByteArray protect(const QByteArray& key) const override;
  std::optional<QByteArray> unprotect(const QByteArray& sealed) const override;

  // The wrapping key under "outbox-message-keys", made and stored on first use. UI thread (the storage's).
  static QCoro::Task<std::shared_ptr<const MessageKeyProtection>> load(plugins::SecureKeyStorage& storage);

 private:
  QByteArray wrappingKey_;
};

#ifdef Q_OS_WIN
// The data protection interface of Windows in the scope of the current user, without extra entropy and
// without prompts.
class DpapiKeyProtection final : public MessageKeyProtection {
 public:
  QByteArray protect(const QByteArray& key) const override;
  std::optional<QByteArray> unprotect(const QByteArray& sealed) const override;
};
#endif

}  // namespace larkspan
