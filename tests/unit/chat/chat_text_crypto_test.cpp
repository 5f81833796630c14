/*
 * Checks the encryption of single chat texts: what encrypt() returns, that decrypt() restores it,
 * and that a changed part or a different context is refused. Each call to encrypt() yields
 * ciphertext, nonce, tag and a new key as base64 strings. The circle, message, project, revision
 * and sender are not in that result, so decrypt() must be given the same values again. The last
 * test fixes the exact bytes that tie these values to the text.
 */
#include "features/chat/data/chat_text_crypto.h"

#include <gtest/gtest.h>

#include <functional>

namespace larkspan {
namespace {

// Holds characters of two, three and four UTF-8 bytes, so a mix-up of character count and byte
// count would show in the length check.
const QString kText = QStringLiteral("Grüße aus Zürich 😀 – see you");

TEST(ChatTextCrypto, RoundTripWithFreshKeysAndExactLength) {
  const EncryptedChatText first = ChatTextCrypto::encrypt("c1", "m1", "proj", 3, "u1", kText);
  const EncryptedChatText second = ChatTextCrypto::encrypt("c1", "m1", "proj", 3, "u1", kText);
  // Both calls have identical input, so any difference comes from a fresh key and nonce.
  EXPECT_NE(first.encryptedText, second.encryptedText);
  EXPECT_NE(first.encryptionNonce, second.encryptionNonce);
  EXPECT_NE(first.key, second.key);
  // The ciphertext is exactly as long as the UTF-8 text: there is no padding, and the tag is kept
  // in its own field.
  EXPECT_EQ(QByteArray::fromBase64(first.encryptedText.toLatin1()).size(), kText.toUtf8().size());
  EXPECT_EQ(QByteArray::fromBase64(first.encryptionNonce.toLatin1()).size(), 12);
  EXPECT_EQ(QByteArray::fromBase64(first.encryptionMac.toLatin1()).size(), 16);
  EXPECT_EQ(QByteArray::fromBase64(first.key.toLatin1()).size(), 32);
  EXPECT_EQ(ChatTextCrypto::decrypt("c1", first, "m1", "proj", 3, "u1"), kText);
}

// Flips the lowest bit of the first byte and encodes again. The result is still valid base64 of
// the same length, so a refusal comes from authentication and not from parsing. The input must
// decode to at least one byte.
QString flipFirstByte(const QString& base64) {
  QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
  bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
  return QString::fromLatin1(bytes.toBase64());
}

TEST(ChatTextCrypto, EveryTamperingIsRefused) {
  const EncryptedChatText sealed = ChatTextCrypto::encrypt("c1", "m1", "proj", 3, "u1", kText);
  // A genuine result for another message. Its tag and key are well formed but do not belong to the
  // text under test.
  const EncryptedChatText other = ChatTextCrypto::encrypt("c1", "m2", "proj", 0, "u1", kText);
  using Open = std::function<QString()>;
  // Changes a copy, so each case starts from the intact message and tampers with one field only.
  auto with = [&](std::function<void(EncryptedChatText&)> change) {
    EncryptedChatText copy = sealed;
    change(copy);
    return copy;
  };
  const struct {
    const char* name;
    Open open;
  } cases[] = {
      {"ciphertext",
       [&] {
         return ChatTextCrypto::decrypt(
             "c1", with([](auto& s) { s.encryptedText = flipFirstByte(s.encryptedText); }), "m1", "proj", 3,
             "u1");
       }},
      {"tag",
       [&] {
         return ChatTextCrypto::decrypt(
             "c1", with([](auto& s) { s.encryptionMac = flipFirstByte(s.encryptionMac); }), "m1", "proj", 3,
             "u1");
       }},
      {"another message's tag",
       [&] {
         return ChatTextCrypto::decrypt("c1", with([&](auto& s) { s.encryptionMac = other.encryptionMac; }),
                                        "m1", "proj", 3, "u1");
       }},
      {"nonce",
       [&] {
         return ChatTextCrypto::decrypt(
             "c1", with([](auto& s) { s.encryptionNonce = flipFirstByte(s.encryptionNonce); }), "m1", "proj",
             3, "u1");
       }},
      {"key",
       [&] {
         return ChatTextCrypto::decrypt("c1", with([&](auto& s) { s.key = other.key; }), "m1", "proj", 3,
                                        "u1");
       }},
      {"short key",
       [&] {
         // Four base64 characters hold at most three bytes, far short of the 32 a key needs. This
         // has to end in the same error type as a wrong key.
         return ChatTextCrypto::decrypt("c1", with([](auto& s) { s.key = QStringLiteral("a2V5"); }), "m1",
                                        "proj", 3, "u1");
       }},
      {"bad base64",
       [&] {
         // None of these characters belongs to the base64 alphabet, so no usable nonce can result.
         return ChatTextCrypto::decrypt(
             "c1", with([](auto& s) { s.encryptionNonce = QStringLiteral("!!!"); }), "m1", "proj", 3, "u1");
       }},
      {"circle", [&] { return ChatTextCrypto::decrypt("c2", sealed, "m1", "proj", 3, "u1"); }},
      {"message", [&] { return ChatTextCrypto::decrypt("c1", sealed, "m2", "proj", 3, "u1"); }},
      {"project", [&] { return ChatTextCrypto::decrypt("c1", sealed, "m1", "proj2", 3, "u1"); }},
      {"revision", [&] { return ChatTextCrypto::decrypt("c1", sealed, "m1", "proj", 4, "u1"); }},
      {"sender", [&] { return ChatTextCrypto::decrypt("c1", sealed, "m1", "proj", 3, "u2"); }},
  };
  // The exact error type matters: callers can catch one type for malformed input and failed
  // authentication alike.
  for (const auto& c : cases)
    EXPECT_THROW(c.open(), ChatTextCryptoError) << c.name;
}

TEST(ChatTextCrypto, AssociatedDataIsTheCompactArray) {
  // The order is project, circle, message, sender, revision, with no spaces, the quote escaped and
  // the revision as a bare number. A change to any byte would make texts encrypted with the
  // earlier form impossible to open.
  EXPECT_EQ(ChatTextCrypto::associatedData("p", "c", "m", "u\"1", 7),
            QByteArray("[\"larkspan-chat-text-v1\",\"p\",\"c\",\"m\",\"u\\\"1\",7]"));
}

}  // namespace
}  // namespace larkspan
