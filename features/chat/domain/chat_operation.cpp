/*
 * Holds the rules, the stored form and the request hash of one outbox write. An operation is kept
 * as JSON and read back by name, where a wrong type or an unknown name throws. That reading checks
 * only the shape; whether the values make sense together is a separate question, answered by
 * chatOperationWellFormed, first with checks common to all kinds and then with those of the kind.
 * The hash is taken over a compact array whose order and names are fixed, so the names of kinds
 * and targets serve both storage and hashing.
 */
#include "features/chat/domain/chat_operation.h"

#include "features/chat/domain/chat_json_error.h"
#include "features/chat/domain/compact_json.h"
#include "features/chat/domain/json_read.h"

#include <QCryptographicHash>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace larkspan {

namespace {

constexpr qint64 kMaxRevision = 2'147'483'647;

bool isClientId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{20}$"));
  return pattern.match(id).hasMatch();
}

// Present, accepted by chatTextError and already trimmed.
bool goodText(const std::optional<QString>& text) {
  return text && !chatTextError(*text) && *text == text->trimmed();
}

bool noneOrAccepted(const std::optional<QString>& text) {
  return !text || !chatTextError(*text);
}

// Expects the common checks of chatOperationWellFormed to have run, since it does not look at the
// reply, the id format or the encryption fields.
bool kindRulesHold(const ChatOperation& op) {
  switch (op.kind) {
    case ChatOperationKind::upload:
      return op.item && op.item->mediaId == op.operationId && !op.item->error() && op.mediaIds.isEmpty() &&
             !op.text;
    case ChatOperationKind::create:
      if (op.item || op.operationId != op.messageId || op.expectedRevision != 0)
        return false;
      if (op.mediaIds.isEmpty())
        return goodText(op.text);
      // A message carries either text or media, so one with media must have no text at all. A post
      // may have both, but its text, if present, must not be blank.
      return op.target == OutboxTarget::post ? noneOrAccepted(op.text) : !op.text;
    case ChatOperationKind::edit:
      if (op.item || !op.mediaIds.isEmpty())
        return false;
      // A post edit may leave the text out, while a message edit must bring one that is already
      // trimmed.
      return op.target == OutboxTarget::message ? goodText(op.text) : noneOrAccepted(op.text);
    case ChatOperationKind::delete_:
      return !op.item && op.mediaIds.isEmpty() && !op.text;
  }
  return false;
}

}  // namespace

// These names enter both the stored JSON and the request hash. Renaming one would make stored rows
// unreadable and change the hash of the same operation.
QString chatOperationKindName(ChatOperationKind kind) {
  switch (kind) {
    case ChatOperationKind::upload:
      return QStringLiteral("upload");
    case ChatOperationKind::create:
      return QStringLiteral("create");
    case ChatOperationKind::edit:
      return QStringLiteral("edit");
    case ChatOperationKind::delete_:
      return QStringLiteral("delete");
  }
  return {};
}

// Searches by the names above, so the two directions cannot drift apart. A new kind must also be
// added to this list, or its stored rows are refused as unknown.
std::optional<ChatOperationKind> chatOperationKindFromName(const QString& name) {
  for (auto kind : {ChatOperationKind::upload, ChatOperationKind::create, ChatOperationKind::edit,
                    ChatOperationKind::delete_})
    if (chatOperationKindName(kind) == name)
      return kind;
  return std::nullopt;
}

QString outboxTargetName(OutboxTarget target) {
  return target == OutboxTarget::message ? QStringLiteral("message") : QStringLiteral("post");
}

std::optional<OutboxTarget> outboxTargetFromName(const QString& name) {
  if (name == QLatin1String("message"))
    return OutboxTarget::message;
  if (name == QLatin1String("post"))
    return OutboxTarget::post;
  return std::nullopt;
}

qint64 ChatOperation::newRevision() const {
  return kind == ChatOperationKind::create || kind == ChatOperationKind::upload ? 0 : expectedRevision + 1;
}

// The array has 12 fixed elements, then the reply id if there is one, then four encryption
// elements if there is ciphertext. A plain operation thus has 12 or 13 elements, an encrypted one
// 16 or 17. Position carries the meaning, so moving or inserting an element changes the hash of
// existing operations. Of the item only its media id takes part.
QByteArray ChatOperation::requestHashInput() const {
  using namespace compact_json;
  const bool encrypted = encryptedText.has_value();
  std::vector<QByteArray> elements{
      string(encrypted ? QStringLiteral("chat-v4") : QStringLiteral("chat-v3")),
      string(projectId),
      string(uid),
      string(circleId),
      string(messageId),
      string(operationId),
      string(chatOperationKindName(kind)),
      string(outboxTargetName(target)),
      integer(expectedRevision),
      encrypted ? null() : optionalString(text),
      stringArray(mediaIds),
      item ? string(item->mediaId) : null(),
  };
  // Appended only when present, not written as null, so an operation without a reply keeps the
  // shorter array.
  if (replyToId)
    elements.push_back(string(*replyToId));
  if (encrypted) {
    elements.push_back(optionalString(encryptedText));
    elements.push_back(optionalString(encryptionNonce));
    elements.push_back(optionalString(encryptionMac));
    elements.push_back(optionalString(encryptionKey));
  }
  return array(elements);
}

QString ChatOperation::requestHash() const {
  return QString::fromLatin1(
      QCryptographicHash::hash(requestHashInput(), QCryptographicHash::Sha256).toHex());
}

// Unlike the hash input, this keeps the plain text beside the ciphertext, and the whole item, so
// that fromJson can rebuild the operation.
QByteArray ChatOperation::toJson() const {
  using namespace compact_json;
  return object({
      {QStringLiteral("projectId"), string(projectId)},
      {QStringLiteral("uid"), string(uid)},
      {QStringLiteral("circleId"), string(circleId)},
      {QStringLiteral("messageId"), string(messageId)},
      {QStringLiteral("operationId"), string(operationId)},
      {QStringLiteral("kind"), string(chatOperationKindName(kind))},
      {QStringLiteral("expectedRevision"), integer(expectedRevision)},
      {QStringLiteral("target"), string(outboxTargetName(target))},
      {QStringLiteral("text"), optionalString(text)},
      {QStringLiteral("replyToId"), optionalString(replyToId)},
      {QStringLiteral("encryptedText"), optionalString(encryptedText)},
      {QStringLiteral("encryptionNonce"), optionalString(encryptionNonce)},
      {QStringLiteral("encryptionMac"), optionalString(encryptionMac)},
      {QStringLiteral("encryptionKey"), optionalString(encryptionKey)},
      {QStringLiteral("mediaIds"), stringArray(mediaIds)},
      {QStringLiteral("item"), item ? item->toJson() : null()},
  });
}

// Malformed JSON and valid JSON of another shape, such as an array, end in the same error.
ChatOperation ChatOperation::fromJson(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    throw ChatJsonError(QStringLiteral("The stored operation is not a JSON object."));
  return fromJsonObject(document.object());
}

ChatOperation ChatOperation::fromJsonObject(const QJsonObject& object) {
  using namespace json_read;
  ChatOperation op;
  op.projectId = requiredString(object, QStringLiteral("projectId"));
  op.uid = requiredString(object, QStringLiteral("uid"));
  op.circleId = requiredString(object, QStringLiteral("circleId"));
  op.messageId = requiredString(object, QStringLiteral("messageId"));
  op.operationId = requiredString(object, QStringLiteral("operationId"));
  const auto kind = chatOperationKindFromName(requiredString(object, QStringLiteral("kind")));
  if (!kind)
    throw ChatJsonError(QStringLiteral("The stored operation has an unknown kind."));
  op.kind = *kind;
  op.expectedRevision = requiredInteger(object, QStringLiteral("expectedRevision"));
  // A row without a target keeps the struct's default, message; a target that is present but
  // unknown is refused.
  if (const auto target = json_read::optionalString(object, QStringLiteral("target"))) {
    const auto parsed = outboxTargetFromName(*target);
    if (!parsed)
      throw ChatJsonError(QStringLiteral("The stored operation has an unknown target."));
    op.target = *parsed;
  }
  op.text = json_read::optionalString(object, QStringLiteral("text"));
  op.replyToId = json_read::optionalString(object, QStringLiteral("replyToId"));
  op.encryptedText = json_read::optionalString(object, QStringLiteral("encryptedText"));
  op.encryptionNonce = json_read::optionalString(object, QStringLiteral("encryptionNonce"));
  op.encryptionMac = json_read::optionalString(object, QStringLiteral("encryptionMac"));
  op.encryptionKey = json_read::optionalString(object, QStringLiteral("encryptionKey"));
  const QJsonValue mediaIds = object.value(QStringLiteral("mediaIds"));
  // Missing and null both leave the list empty. One element that is not a string refuses the whole
  // operation.
  if (!mediaIds.isUndefined() && !mediaIds.isNull()) {
    if (!mediaIds.isArray())
      throw ChatJsonError(QStringLiteral("The stored member \"mediaIds\" has the wrong type."));
    for (const QJsonValue& id : mediaIds.toArray()) {
      if (!id.isString())
        throw ChatJsonError(QStringLiteral("The stored member \"mediaIds\" has the wrong type."));
      op.mediaIds.append(id.toString());
    }
  }
  const QJsonValue item = object.value(QStringLiteral("item"));
  if (!item.isUndefined() && !item.isNull()) {
    if (!item.isObject())
      throw ChatJsonError(QStringLiteral("The stored member \"item\" has the wrong type."));
    op.item = PendingMedia::fromJson(item.toObject());
  }
  return op;
}

size_t qHash(const ChatOperation& op, size_t seed) {
  // The JSON text holds every field, so its hash is one over all of them.
  return qHash(op.toJson(), seed);
}

// Judges the trimmed text but does not return it, so a text with outer spaces is accepted here;
// goodText adds the demand that it is already trimmed.
std::optional<QString> chatTextError(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty())
    return QStringLiteral("Write a message first.");
  // Counts code points, not UTF-16 units: 4,000 emoji of two units each pass, although size()
  // would give 8,000.
  if (trimmed.toUcs4().size() > 4000)
    return QStringLiteral("Use 4,000 characters or fewer.");
  return std::nullopt;
}

bool chatOperationWellFormed(const ChatOperation& op) {
  if (!isClientId(op.messageId) || !isClientId(op.operationId))
    return false;
  // A slash separates the segments of a Firestore path, so an id containing one would name a
  // different place.
  if (op.circleId.isEmpty() || op.circleId.contains(QLatin1Char('/')))
    return false;
  // The limit applies to the revision the write leads to: an expected 2,147,483,646 passes and
  // 2,147,483,647 does not. A create is left out because kindRulesHold demands 0 for it.
  if (op.expectedRevision < 0 ||
      (op.kind != ChatOperationKind::create && op.expectedRevision + 1 > kMaxRevision))
    return false;
  // The set drops repeats, so two equal ids give a set of one against a list of two, and the
  // operation is refused.
  if (op.mediaIds.size() > 10 ||
      QSet<QString>(op.mediaIds.begin(), op.mediaIds.end()).size() != op.mediaIds.size())
    return false;
  for (const QString& id : op.mediaIds)
    if (!isClientId(id))
      return false;
  // The encryption fields come all together or not at all. Ciphertext also needs the plain text
  // and a message target, which together with the kind rules leaves only a text create or an edit
  // able to carry it.
  if (!op.encryptedText) {
    if (op.encryptionNonce || op.encryptionMac || op.encryptionKey)
      return false;
  } else if (op.target != OutboxTarget::message || !op.text || chatTextError(*op.text) ||
             !op.encryptionNonce || !op.encryptionMac || !op.encryptionKey) {
    return false;
  }
  // Only a new message can be a reply, and it cannot reply to itself.
  if (op.replyToId && (!isClientId(*op.replyToId) || *op.replyToId == op.messageId ||
                       op.kind != ChatOperationKind::create || op.target != OutboxTarget::message))
    return false;
  return kindRulesHold(op);
}

}  // namespace larkspan
