#pragma once

#include "platform/base/failure.h"

#include <QByteArray>
#include <QString>

namespace larkspan {

// A message text sealed for one place, each field Base64 (standard alphabet, padded): the ciphertext as long
// as the UTF-8 text, the 12-byte nonce, the 16-byte tag, the 32-byte key.
struct EncryptedChatText {
  QString encryptedText;
  QString encryptionNonce;
  QString encryptionMac;
  QString key;

  friend bool operator==(const EncryptedChatText&, const EncryptedChatText&) = default;
};

// A text that cannot be opened: bad Base64, wrong key or nonce length, a tag that does not match (another
// key, place or revision, changed bytes), or a plaintext that is not UTF-8. No partial result.
class ChatTextCryptoError : public base::Failure {
 public:
  using base::Failure::Failure;
};

// AES-256-GCM over OpenSSL with a fresh key and nonce for every text. The associated data binds the text to
// project, circle, message, sender and the revision the document has once written, so a ciphertext moved to
// another message or revision does not open. Stateless; safe from any thread.
class ChatTextCrypto {
 public:
  static EncryptedChatText encrypt(const QString& circleId, const QString& messageId,
                                   const QString& projectId, qint64 revision, const QString& senderId,
                                   const QString& text);
  static QString decrypt(const QString& circleId, const EncryptedChatText& sealed, const QString& messageId,
                         const QString& projectId, qint64 revision, const QString& senderId);

  // The compact JSON array [label, projectId, circleId, messageId, senderId, revision] as UTF-8.
  static QByteArray associatedData(const QString& projectId, const QString& circleId,
                                   const QString& messageId, const QString& senderId, qint64 revision);
};

}  // namespace larkspan
