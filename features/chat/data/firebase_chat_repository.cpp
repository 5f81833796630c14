#include "features/chat/data/firebase_chat_repository.h"

#include "core/desktop/windows_functions.h"
#include "platform/firebase/app/exception.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/transaction.h"
#include "platform/firebase/firestore/api/user_data.h"

#include <QFile>
#include <QVariantMap>

namespace larkspan {

namespace {

using fb::firestore::ArrayValue;
using fb::firestore::DocumentReference;
using fb::firestore::MapValue;
using fb::firestore::Value;

Value optionalValue(const std::optional<QString>& text) {
  return text ? Value(*text) : Value();
}

Value mediaValue(const QStringList& ids) {
  ArrayValue values;
  for (const QString& id : ids)
    values.emplace_back(id);
  return Value(values);
}

bool isMessage(const ChatOperation& op) {
  return op.target == OutboxTarget::message;
}

MapValue createdDocument(const ChatOperation& op, const Value& now) {
  if (!isMessage(op)) {
    return MapValue{{"authorUid", op.uid},
                    {"text", optionalValue(op.text)},
                    {"media", mediaValue(op.mediaIds)},
                    {"createdAt", now},
                    {"updatedAt", now},
                    {"editedAt", Value()},
                    {"deleted", false},
                    {"revision", 0},
                    {"lastOperationId", op.operationId},
                    {"commentCount", 0},
                    {"reactionCount", 0}};
  }
  const bool sealed = op.encryptedText.has_value();
  MapValue doc{{"senderId", op.uid},
               {"type", op.mediaIds.isEmpty() ? "text" : "media"},
               {"text", sealed ? Value() : optionalValue(op.text)},
               {"media", mediaValue(op.mediaIds)},
               {"createdAt", now},
               {"updatedAt", now},
               {"editedAt", Value()},
               {"deleted", false},
               {"revision", 0},
               {"lastOperationId", op.operationId}};
  if (sealed) {
    doc["encryptionVersion"] = 1;
    doc["encryptedText"] = *op.encryptedText;
    doc["encryptionNonce"] = optionalValue(op.encryptionNonce);
    doc["encryptionMac"] = optionalValue(op.encryptionMac);
    doc["encryptionKeyId"] = op.operationId;
  }
  if (op.replyToId)
    doc["replyToId"] = *op.replyToId;
  return doc;
}

MapValue changedFields(const ChatOperation& op, const Value& now) {
  const bool deletion = op.kind == ChatOperationKind::delete_;
  const bool sealed = !deletion && op.encryptedText.has_value();
  MapValue fields{{"deleted", deletion},
                  {"editedAt", now},
                  {"updatedAt", now},
                  {"revision", Value(static_cast<long long>(op.expectedRevision + 1))},
                  {"lastOperationId", op.operationId}};
  fields["text"] = deletion || sealed ? Value() : optionalValue(op.text);
  if (deletion)
    fields["media"] = Value(ArrayValue{});
  if (isMessage(op)) {
    fields["encryptionVersion"] = sealed ? 1 : 0;
    fields["encryptedText"] = sealed ? Value(*op.encryptedText) : Value();
    fields["encryptionNonce"] = sealed ? optionalValue(op.encryptionNonce) : Value();
    fields["encryptionMac"] = sealed ? optionalValue(op.encryptionMac) : Value();
    fields["encryptionKeyId"] = sealed ? Value(op.operationId) : Value();
  }
  return fields;
}

std::optional<QString> textField(const fb::firestore::DocumentSnapshot& snapshot, const QString& field) {
  const auto value = snapshot.get(field);
  if (!value || value->type() != Value::Type::String)
    return std::nullopt;
  return value->toString();
}

std::optional<qint64> integerField(const fb::firestore::DocumentSnapshot& snapshot, const QString& field) {
  const auto value = snapshot.get(field);
  if (!value || value->type() != Value::Type::Integer)
    return std::nullopt;
  return value->toInteger();
}

// The body of the one transaction; parameters by value, as the database may run it again.
QCoro::Task<void> applyIn(fb::firestore::Transaction& transaction, ChatOperation op,
                          DocumentReference document, DocumentReference record,
                          std::function<void()> checkAccount) {
  checkAccount();
  const fb::firestore::DocumentSnapshot recorded = co_await transaction.get(record);
  if (recorded.exists()) {
    if (textField(recorded, "requestHash") == op.requestHash() &&
        integerField(recorded, "revision") == op.newRevision() &&
        textField(recorded, "kind") == chatOperationKindName(op.kind)) {
      checkAccount();
      co_return;  // applied before
    }
    throw ChatFailure::requestIdUsed();
  }
  const fb::firestore::DocumentSnapshot current = co_await transaction.get(document);
  checkAccount();
  const Value now = fb::firestore::FieldValue::serverTimestamp();
  if (op.kind == ChatOperationKind::create) {
    if (current.exists())
      throw ChatFailure::messageIdTaken();
    transaction.set(document, createdDocument(op, now));
  } else {
    const auto deleted = current.exists() ? current.get("deleted") : std::nullopt;
    const bool notDeleted = deleted && deleted->type() == Value::Type::Boolean && !deleted->toBool();
    if (!current.exists() || textField(current, isMessage(op) ? "senderId" : "authorUid") != op.uid ||
        !notDeleted || integerField(current, "revision") != op.expectedRevision ||
        (isMessage(op) && op.kind == ChatOperationKind::edit &&
         textField(current, "type") != QLatin1String("text")))
      throw ChatFailure::changedElsewhere();
    transaction.update(document, changedFields(op, now));
  }
  transaction.set(record, MapValue{{"kind", chatOperationKindName(op.kind)},
                                   {"revision", Value(static_cast<long long>(op.newRevision()))},
                                   {"requestHash", op.requestHash()},
                                   {"createdAt", now}});
}

}  // namespace

ChatFailure chatFailureFor(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ChatFailure& failure) {
    return failure;
  } catch (const fb::Exception& backend) {
    const QString& code = backend.code();
    if (code == QLatin1String("permission-denied") || code == QLatin1String("unauthenticated") ||
        code == QLatin1String("unauthorized"))
      return ChatFailure::noAccess();
    if (code == QLatin1String("unavailable") || code == QLatin1String("deadline-exceeded") ||
        code == QLatin1String("aborted") || code == QLatin1String("retry-limit-exceeded") ||
        code == QLatin1String("canceled") || code == QLatin1String("cancelled"))
      return ChatFailure::waitingForConnection();
    return ChatFailure::couldNotSendYet();
  } catch (...) {
    return ChatFailure::couldNotSendYet();
  }
}

FirebaseChatRepository::FirebaseChatRepository(Setup setup) : setup_(std::move(setup)) {}

FirebaseChatRepository::~FirebaseChatRepository() {
  progressStream_.close();
}

void FirebaseChatRepository::checkAccount(const ChatOperation& op) const {
  if (setup_.signedInUid() != op.uid || op.projectId != setup_.projectId)
    throw ChatFailure::wrongAccount();
}

bool FirebaseChatRepository::malformed(const ChatOperation& op) {
  return !chatOperationWellFormed(op);
}

StorageObjectMetadata FirebaseChatRepository::metadataFor(const ChatOperation& op) {
  StorageObjectMetadata metadata;
  metadata.contentType = op.item->contentType;
  QMap<QString, QString> custom{{QStringLiteral("senderId"), op.uid}};
  if (op.item->fileName)
    custom.insert(QStringLiteral("fileName"), *op.item->fileName);
  if (op.item->kind == MediaKind::file)
    metadata.contentDisposition = attachmentDisposition(op.item->fileName.value_or(QStringLiteral("file")));
  metadata.customMetadata = custom;
  return metadata;
}

QCoro::Task<void> FirebaseChatRepository::apply(ChatOperation op) {
  checkAccount(op);
  if (op.kind == ChatOperationKind::upload || malformed(op))
    throw ChatFailure::messageCannotBeSent();
  const QString collection = isMessage(op) ? QStringLiteral("messages") : QStringLiteral("posts");
  const DocumentReference document = setup_.firestore->collection(QStringLiteral("circles"))
                                         .document(op.circleId)
                                         .collection(collection)
                                         .document(op.messageId);
  const DocumentReference record = document.collection(QStringLiteral("operations")).document(op.operationId);
  std::exception_ptr failure;
  try {
    if (isMessage(op) && op.encryptionKey) {
      if (!setup_.functions)
        throw ChatFailure::encryptionUnavailable();
      const QVariantMap payload{{"circleId", op.circleId},       {"messageId", op.messageId},
                                {"operationId", op.operationId}, {"kind", chatOperationKindName(op.kind)},
                                {"revision", op.newRevision()},  {"key", *op.encryptionKey}};
      const WindowsCallable store = setup_.functions->httpsCallable(QStringLiteral("storeChatMessageKey"));
      co_await store.call(payload);
    }
    std::function<void()> account = [this, op] { checkAccount(op); };
    std::function<QCoro::Task<void>(fb::firestore::Transaction&)> body =
        [op, document, record, account](fb::firestore::Transaction& transaction) {
          return applyIn(transaction, op, document, record, account);
        };
    co_await setup_.firestore->runTransaction(std::move(body));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    throw chatFailureFor(failure);
}

QCoro::Task<void> FirebaseChatRepository::upload(ChatOperation op, std::optional<QByteArray> bytes) {
  checkAccount(op);
  if (op.kind != ChatOperationKind::upload || malformed(op))
    throw ChatFailure::itemCannotBeSent();
  const QString objectName = op.item->storagePath(
      op.circleId, op.messageId, isMessage(op) ? QStringLiteral("messages") : QStringLiteral("posts"));
  const QString mediaId = op.item->mediaId;
  std::exception_ptr failure;
  bool stored = false;
  try {
    stored = co_await setup_.uploader(std::nullopt)->exists(setup_.bucket, objectName);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    throw chatFailureFor(failure);
  if (stored)
    co_return;
  if (!bytes && (!op.item->path || !QFile::exists(*op.item->path)))
    throw ChatFailure::fileMissing();

  auto uploader = setup_.uploader(op.uid);
  OriginalUpload running = uploader->start(setup_.bucket, bytes, metadataFor(op), objectName, op.item->path,
                                           bytes ? std::nullopt : std::optional<qint64>(op.item->bytes));
  auto subscription = running.progress().listen({.onData =
                                                     [this, mediaId](double fraction) {
                                                       progress_[mediaId] = fraction;
                                                       tell();
                                                     },
                                                 .onError = {},
                                                 .onDone = {}});
  try {
    co_await *running.completion;
  } catch (...) {
    failure = std::current_exception();
  }
  subscription.cancel();
  progress_.remove(mediaId);
  tell(true);
  if (!failure)
    co_return;
  bool landed = false;
  try {
    landed = co_await setup_.uploader(std::nullopt)->exists(setup_.bucket, objectName);
  } catch (...) {
    landed = false;  // the last answer was lost: the object decides
  }
  if (!landed)
    throw chatFailureFor(failure);
}

state::Stream<UploadProgress> FirebaseChatRepository::uploadProgress() {
  return progressStream_.stream();
}

void FirebaseChatRepository::tell(bool now) {
  const QDateTime at = setup_.clock->now();
  if (!now && lastTold_.msecsTo(at) < 200)
    return;
  lastTold_ = at;
  if (!progressStream_.isClosed())
    progressStream_.add(progress_);
}

}  // namespace larkspan
