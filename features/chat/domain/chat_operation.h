#pragma once

#include "features/chat/domain/pending_media.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

enum class ChatOperationKind { upload, create, edit, delete_ };
// The collection an operation writes under its circle: "messages" or "posts".
enum class OutboxTarget { message, post };

QString chatOperationKindName(ChatOperationKind kind);
std::optional<ChatOperationKind> chatOperationKindFromName(const QString& name);
QString outboxTargetName(OutboxTarget target);
std::optional<OutboxTarget> outboxTargetFromName(const QString& name);

// One write of circle content through the outbox, with client-made ids so that a resend is recognised.
// For create operationId == messageId, for upload operationId == item->mediaId, for edit and delete a fresh
// id. The encryption fields hold Base64 text; in memory encryptionKey is the plain key.
struct ChatOperation {
  QString projectId;
  QString uid;
  QString circleId;
  QString messageId;
  QString operationId;
  ChatOperationKind kind = ChatOperationKind::create;
  qint64 expectedRevision = 0;
  OutboxTarget target = OutboxTarget::message;
  std::optional<QString> text;
  std::optional<QString> replyToId;
  std::optional<QString> encryptedText;
  std::optional<QString> encryptionNonce;
  std::optional<QString> encryptionMac;
  std::optional<QString> encryptionKey;
  QStringList mediaIds;
  std::optional<PendingMedia> item;

  friend bool operator==(const ChatOperation&, const ChatOperation&) = default;

  // The revision the document has once this write is applied: 0 for create (and upload), else +1.
  qint64 newRevision() const;

  // Lower-case hex SHA-256 of the compact array "chat-v3" (plain) or "chat-v4" (with ciphertext; the plain
  // text never enters it). The backend keeps it in the operation record, so it must not change for the same
  // operation.
  QString requestHash() const;
  QByteArray requestHashInput() const;

  // Every member in order, absent values as null.
  QByteArray toJson() const;
  // Throws ChatJsonError for a member of the wrong type or an unknown kind or target.
  static ChatOperation fromJson(const QByteArray& json);
  static ChatOperation fromJsonObject(const QJsonObject& object);
};

size_t qHash(const ChatOperation& operation, size_t seed = 0);

// The sentence that refuses a chat text, or none: empty after trimming, or more than 4,000 code points.
std::optional<QString> chatTextError(const QString& text);

// True when the operation breaks none of the write path's rules (ids, circle, revision, media ids,
// encryption fields, reply, and the rules of its kind). projectId and uid are checked against the account
// separately.
bool chatOperationWellFormed(const ChatOperation& operation);

}  // namespace larkspan
