#pragma once

#include "core/firestore/date_time.h"
#include "features/calls/domain/call_record.h"
#include "features/chat/domain/message_cursor.h"
#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// A message document whose fields do not have the types the chat reads.
class ChatMessageFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// One message document of a circle as the chat reads it, its text already decrypted (or the sentence that
// says it could not be). "id", "createdAtSeconds" and "createdAtNanoseconds" are put into the map by the
// reader; "createdAt", "updatedAt", "revision" and "lastOperationId" are required, every other field is
// optional with a default, and a field of the wrong type fails the read.
struct ChatMessage {
  QString id;
  std::optional<QString> senderId;
  QString type = QStringLiteral("text");
  std::optional<QString> text;
  std::optional<QString> replyToId;
  qint64 encryptionVersion = 0;
  std::optional<QString> encryptedText;
  std::optional<QString> encryptionNonce;
  std::optional<QString> encryptionMac;
  std::optional<QString> encryptionKeyId;
  QStringList media;
  DateTime createdAt;
  DateTime updatedAt;
  std::optional<DateTime> editedAt;
  qint64 createdAtSeconds = 0;
  qint64 createdAtNanoseconds = 0;
  bool deleted = false;
  qint64 revision = 0;
  QString lastOperationId;
  std::optional<CallRecord> callRecord;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;

  MessageCursor cursor() const { return {id, createdAtSeconds, createdAtNanoseconds}; }

  // Throws ChatMessageFormatException (or CallRecordFormatException for a bad "call").
  static ChatMessage fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  QString toString() const;
};

size_t qHash(const ChatMessage& message, size_t seed = 0);

}  // namespace larkspan
