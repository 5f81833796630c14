/*
 * Keeps secrets in a map and sends every interface operation through failIfAsked first, so a
 * requested failure leaves the stored data untouched. Corruption marks live in a separate map and
 * are checked only by read.
 */
#include "platform/plugins/secure_key_storage_memory.h"

namespace plugins {

void MemorySecureKeyStorage::failIfAsked(const char* operation, const QString& key) {
  // Logged before the failure check, so refused operations show up too.
  log_.append(QLatin1String(operation) + QLatin1Char(' ') + key);
  if (failure_)
    throw SecureKeyStorageError(*failure_, "the test store refused");
}

QCoro::Task<std::optional<QByteArray>> MemorySecureKeyStorage::read(QString key) {
  failIfAsked("read", key);
  if (corrupt_[key])
    throw SecureKeyStorageError(SecureKeyStorageError::Kind::corrupt, "the stored secret is damaged");
  co_return stored(key);
}

QCoro::Task<void> MemorySecureKeyStorage::write(QString key, QByteArray secret) {
  failIfAsked("write", key);
  // A new value replaces the damaged one, so the mark goes with it.
  corrupt_.erase(key);
  secrets_[key] = std::move(secret);
  co_return;
}

QCoro::Task<void> MemorySecureKeyStorage::remove(QString key) {
  failIfAsked("remove", key);
  corrupt_.erase(key);
  secrets_.erase(key);
  co_return;
}

std::optional<QByteArray> MemorySecureKeyStorage::stored(const QString& key) const {
  auto it = secrets_.find(key);
  if (it == secrets_.end())
    return std::nullopt;
  return it->second;
}

}  // namespace plugins
