/*
 * Seals short keys so that they can be written to disk, and opens them again. The AES-GCM variant
 * packs nonce, ciphertext and tag into one array, and its counterpart splits the same layout and
 * checks the tag; both work under one wrapping key, which is fetched or created before the object
 * exists. On Windows a second variant leaves keys and layout to the system. Sealing throws on
 * failure, while opening returns an empty optional.
 */
#include "features/chat/data/message_key_protection.h"

#include "platform/plugins/secure_key_storage.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#endif

namespace larkspan {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.constData());
}

}  // namespace

WrappedKeyProtection::WrappedKeyProtection(QByteArray wrappingKey) : wrappingKey_(std::move(wrappingKey)) {
  // The cipher reads the key through a bare pointer without a length, so the size has to be
  // settled here.
  if (wrappingKey_.size() != kKeyBytes)
    throw std::logic_error("WrappedKeyProtection: the wrapping key must be 32 bytes");
}

QByteArray WrappedKeyProtection::protect(const QByteArray& key) const {
  QByteArray out(kNonceBytes + key.size() + kTagBytes, Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // GCM must not use a nonce twice under one key, so each call draws a new one. It leads the
  // output because unprotect needs it to decrypt.
  if (RAND_bytes(nonce, kNonceBytes) != 1)
    throw std::runtime_error("the random source failed");
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  // GCM ciphertext is as long as its input, so the tag of a 32-byte key starts at offset 12 + 32 =
  // 44 of 60. The tag can be read only after the final call.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(wrappingKey_), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), nonce + kNonceBytes, &length, bytesOf(key),
                        static_cast<int>(key.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), nonce + kNonceBytes + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, nonce + kNonceBytes + key.size()) !=
          1)
    throw std::runtime_error("a message key could not be protected");
  return out;
}

std::optional<QByteArray> WrappedKeyProtection::unprotect(const QByteArray& sealed) const {
  // Below 28 bytes there is no room for nonce and tag, and the body length would come out
  // negative.
  if (sealed.size() < kNonceBytes + kTagBytes)
    return std::nullopt;
  const int bodyBytes = static_cast<int>(sealed.size()) - kNonceBytes - kTagBytes;
  QByteArray key(bodyBytes, Qt::Uninitialized);
  QByteArray tag = sealed.right(kTagBytes);
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  auto* out = reinterpret_cast<unsigned char*>(key.data());
  // The tag must be set before the final call, which compares it. Until that call succeeds the
  // decrypted bytes are unverified, so a failure drops them.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(wrappingKey_), bytesOf(sealed)) !=
          1 ||
      EVP_DecryptUpdate(context.get(), out, &length, bytesOf(sealed) + kNonceBytes, bodyBytes) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
    return std::nullopt;
  return key;
}

// The storage is held by reference across both awaits and must outlive the task.
QCoro::Task<std::shared_ptr<const MessageKeyProtection>> WrappedKeyProtection::load(
    plugins::SecureKeyStorage& storage) {
  const QString name = QStringLiteral("outbox-message-keys");
  std::optional<QByteArray> stored = co_await storage.read(name);
  // A key of another size is replaced like a missing one; values sealed under the former key then
  // no longer open.
  if (!stored || stored->size() != kKeyBytes) {
    QByteArray fresh(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyBytes) != 1)
      throw std::runtime_error("the random source failed");
    co_await storage.write(name, fresh);
    stored = fresh;
  }
  co_return std::make_shared<WrappedKeyProtection>(*stored);
}

#ifdef Q_OS_WIN
QByteArray DpapiKeyProtection::protect(const QByteArray& key) const {
  DATA_BLOB in{static_cast<DWORD>(key.size()), reinterpret_cast<BYTE*>(const_cast<char*>(key.constData()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    throw std::runtime_error("a message key could not be protected");
  QByteArray sealed(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
  LocalFree(out.pbData);
  return sealed;
}

std::optional<QByteArray> DpapiKeyProtection::unprotect(const QByteArray& sealed) const {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(sealed.constData()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  QByteArray key(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
  // The system's buffer holds the plain key, so it is wiped before the memory is given back.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return key;
}
#endif

}  // namespace larkspan
