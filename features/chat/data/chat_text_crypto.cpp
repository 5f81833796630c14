/*
 * Seals and opens chat texts with AES-256-GCM through OpenSSL's EVP calls. encrypt draws a new key
 * and nonce, authenticates the output of associatedData along with the text, and returns all parts
 * as Base64. decrypt reverses this: it decodes and measures the fields, rebuilds the same
 * associated data from its arguments, and hands out text once the tag has matched and the bytes
 * have decoded as UTF-8. Every failure surfaces as ChatTextCryptoError.
 */
#include "features/chat/data/chat_text_crypto.h"

#include "features/chat/domain/compact_json.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QStringDecoder>

#include <memory>

namespace larkspan {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Part of the authenticated bytes: changing this label makes every text sealed under the old one
// fail its tag check.
const QString kEnvelopeLabel = QStringLiteral("larkspan-chat-text-v1");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr frees the context on the throwing paths too.
CipherContext newContext() {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context)
    throw ChatTextCryptoError(QStringLiteral("The cipher could not be set up."));
  return context;
}

QByteArray randomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw ChatTextCryptoError(QStringLiteral("The random source failed."));
  return bytes;
}

QByteArray decodeField(const QString& field) {
  auto decoded = QByteArray::fromBase64Encoding(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // An empty field is accepted as empty bytes, which is the ciphertext of an empty text. A
  // non-empty field that yields no bytes is refused.
  if (!decoded || field.isEmpty() != decoded.decoded.isEmpty())
    throw ChatTextCryptoError(QStringLiteral("A field of the message is not valid Base64."));
  return decoded.decoded;
}

const unsigned char* bytesOf(const QByteArray& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.constData());
}

}  // namespace

QByteArray ChatTextCrypto::associatedData(const QString& projectId, const QString& circleId,
                                          const QString& messageId, const QString& senderId,
                                          qint64 revision) {
  using namespace compact_json;
  // Order and formatting count, because encrypt and decrypt must produce identical bytes. JSON
  // quoting keeps neighbouring ids apart: "a","bc" and "ab","c" give different data although the
  // joined letters are equal.
  return array({string(kEnvelopeLabel), string(projectId), string(circleId), string(messageId),
                string(senderId), integer(revision)});
}

EncryptedChatText ChatTextCrypto::encrypt(const QString& circleId, const QString& messageId,
                                          const QString& projectId, qint64 revision, const QString& senderId,
                                          const QString& text) {
  const QByteArray key = randomBytes(kKeyBytes);
  const QByteArray nonce = randomBytes(kNonceBytes);
  const QByteArray aad = associatedData(projectId, circleId, messageId, senderId, revision);
  const QByteArray plain = text.toUtf8();
  // GCM does not pad, so the ciphertext has exactly the length of the UTF-8 text; the tag is kept
  // separately.
  QByteArray sealed(plain.size(), Qt::Uninitialized);
  QByteArray tag(kTagBytes, Qt::Uninitialized);

  CipherContext context = newContext();
  int length = 0;
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // The order is fixed by GCM: key and nonce, then associated data (null output pointer), then
  // text, then the final step, and the tag can be read just after that. The 12-byte nonce is GCM's
  // default length, so no call sets it. The || chain stops at the first step that fails.
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &length, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
    throw ChatTextCryptoError(QStringLiteral("The text could not be encrypted."));
  return {QString::fromLatin1(sealed.toBase64()), QString::fromLatin1(nonce.toBase64()),
          QString::fromLatin1(tag.toBase64()), QString::fromLatin1(key.toBase64())};
}

QString ChatTextCrypto::decrypt(const QString& circleId, const EncryptedChatText& sealedText,
                                const QString& messageId, const QString& projectId, qint64 revision,
                                const QString& senderId) {
  const QByteArray sealed = decodeField(sealedText.encryptedText);
  const QByteArray nonce = decodeField(sealedText.encryptionNonce);
  // Not const, because EVP_CIPHER_CTX_ctrl takes a plain void pointer.
  QByteArray tag = decodeField(sealedText.encryptionMac);
  const QByteArray key = decodeField(sealedText.key);
  // Lengths are checked before OpenSSL sees the buffers, since it reads key and nonce through bare
  // pointers and would run past a short one.
  if (key.size() != kKeyBytes || nonce.size() != kNonceBytes || tag.size() != kTagBytes)
    throw ChatTextCryptoError(QStringLiteral("The message's key, nonce or tag has the wrong length."));
  const QByteArray aad = associatedData(projectId, circleId, messageId, senderId, revision);
  QByteArray plain(sealed.size(), Qt::Uninitialized);

  CipherContext context = newContext();
  int length = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The expected tag has to be set before the final step, which is the one that compares it. Until
  // that step succeeds, plain holds unauthenticated bytes, so nothing may be read from it earlier.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &length, bytesOf(sealed), static_cast<int>(sealed.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
    throw ChatTextCryptoError(QStringLiteral("The message does not open with this key."));

  // Stateless makes a sequence cut off at the end count as an error instead of being held back for
  // more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() converts lazily, when its result is assigned to a QString. With auto here, hasError()
  // would be asked before any byte was decoded.
  QString text = decoder.decode(plain);
  if (decoder.hasError())
    throw ChatTextCryptoError(QStringLiteral("The message is not valid UTF-8."));
  return text;
}

}  // namespace larkspan
