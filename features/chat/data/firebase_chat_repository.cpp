/*
 * Writes chat operations to Firestore and Storage and turns stored message documents back into
 * ChatMessage lists. A write checks the account, sends a sealed message's key to the backend, then
 * changes the document and records the operation in one transaction, so a repeat is recognised.
 * Uploads go by whether the object exists. Live reads pass from a snapshot listener through a
 * queue to parse, which decrypts sealed texts with keys cached in keys_. Coroutines that resume on
 * the read path test a liveness token before they use the repository again.
 */
#include "features/chat/data/firebase_chat_repository.h"

#include "core/desktop/windows_functions.h"
#include "features/chat/data/chat_text_crypto.h"
#include "platform/firebase/app/exception.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/transaction.h"
#include "platform/firebase/firestore/api/user_data.h"

#include <QFile>
#include <QStringList>
#include <QVariantMap>

#include <cmath>
#include <deque>
#include <variant>

namespace larkspan {

namespace {

using fb::firestore::ArrayValue;
using fb::firestore::DocumentReference;
using fb::firestore::MapValue;
using fb::firestore::Value;

// An absent text becomes an explicit null, so the field is present in the document either way.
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
  // Posts name their author authorUid and messages senderId; applyIn compares that field with
  // op.uid on later changes. Posts also start their counters at 0 and carry no encryption fields.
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
  // A sealed message keeps its plaintext out of the document: text is null and the ciphertext
  // fields carry the content.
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
    // The operation id doubles as the key id. The reading side looks under the message's keys
    // collection for a document of this name.
    doc["encryptionKeyId"] = op.operationId;
  }
  if (op.replyToId)
    doc["replyToId"] = *op.replyToId;
  return doc;
}

// Builds a partial update: fields not named here, such as createdAt, the sender and replyToId,
// keep their stored values. An edit leaves media alone, while a deletion empties it.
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
    // Written for unsealed changes too: an update keeps what it does not name, so an edit to plain
    // text or a deletion would otherwise leave the old ciphertext and version behind.
    fields["encryptionVersion"] = sealed ? 1 : 0;
    fields["encryptedText"] = sealed ? Value(*op.encryptedText) : Value();
    fields["encryptionNonce"] = sealed ? optionalValue(op.encryptionNonce) : Value();
    fields["encryptionMac"] = sealed ? optionalValue(op.encryptionMac) : Value();
    fields["encryptionKeyId"] = sealed ? Value(op.operationId) : Value();
  }
  return fields;
}

// A missing field and one of another type both give nullopt. In applyIn's comparisons that is
// unequal to any real value, so a malformed document counts as a mismatch.
std::optional<QString> textField(const fb::firestore::DocumentSnapshot& snapshot, const QString& field) {
  const auto value = snapshot.get(field);
  if (!value || value->type() != Value::Type::String)
    return std::nullopt;
  return value->toString();
}

std::optional<qint64> integerField(const fb::firestore::DocumentSnapshot& snapshot, const QString& field) {
  const auto value = snapshot.get(field);
  // Strict about the type: a revision stored as the double 3.0 gives nullopt, not 3.
  if (!value || value->type() != Value::Type::Integer)
    return std::nullopt;
  return value->toInteger();
}

// The body of the one transaction; parameters by value, as the database may run it again.
QCoro::Task<void> applyIn(fb::firestore::Transaction& transaction, ChatOperation op,
                          DocumentReference document, DocumentReference record,
                          std::function<void()> checkAccount) {
  // Checked again inside the transaction and after its reads, because the signed-in account can
  // change while the coroutine is suspended.
  checkAccount();
  const fb::firestore::DocumentSnapshot recorded = co_await transaction.get(record);
  if (recorded.exists()) {
    // The record under this operation id decides a repeat. If hash, revision and kind all agree,
    // an earlier attempt got through and its answer was lost, so nothing is written. If one
    // differs, the id belongs to another request.
    if (textField(recorded, "requestHash") == op.requestHash() &&
        integerField(recorded, "revision") == op.newRevision() &&
        textField(recorded, "kind") == chatOperationKindName(op.kind)) {
      checkAccount();
      co_return;  // applied before
    }
    throw ChatFailure::requestIdUsed();
  }
  // Both reads come before the first write, as Firestore transactions require.
  const fb::firestore::DocumentSnapshot current = co_await transaction.get(document);
  checkAccount();
  const Value now = fb::firestore::FieldValue::serverTimestamp();
  if (op.kind == ChatOperationKind::create) {
    if (current.exists())
      throw ChatFailure::messageIdTaken();
    transaction.set(document, createdDocument(op, now));
  } else {
    // A change needs an existing document by the same author, with deleted stored as an explicit
    // false and exactly the expected revision. For messages, an edit also needs type "text"; a
    // media message can be deleted but not edited.
    const auto deleted = current.exists() ? current.get("deleted") : std::nullopt;
    const bool notDeleted = deleted && deleted->type() == Value::Type::Boolean && !deleted->toBool();
    if (!current.exists() || textField(current, isMessage(op) ? "senderId" : "authorUid") != op.uid ||
        !notDeleted || integerField(current, "revision") != op.expectedRevision ||
        (isMessage(op) && op.kind == ChatOperationKind::edit &&
         textField(current, "type") != QLatin1String("text")))
      throw ChatFailure::changedElsewhere();
    transaction.update(document, changedFields(op, now));
  }
  // Written in the same transaction as the document, so the record exists exactly when the change
  // does. The check at the top depends on that.
  transaction.set(record, MapValue{{"kind", chatOperationKindName(op.kind)},
                                   {"revision", Value(static_cast<long long>(op.newRevision()))},
                                   {"requestHash", op.requestHash()},
                                   {"createdAt", now}});
}

}  // namespace

// Rethrows the stored exception to sort it by type, so error must not be null. A ChatFailure
// passes through unchanged, which lets callers run every caught error through here without losing
// a precise reason.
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
    // Conditions that can pass without a change to the request; both spellings of the cancel code
    // are matched.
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
  // signedInUid gives an optional, so having nobody signed in compares unequal to op.uid and is
  // refused as well.
  if (setup_.signedInUid() != op.uid || op.projectId != setup_.projectId)
    throw ChatFailure::wrongAccount();
}

bool FirebaseChatRepository::malformed(const ChatOperation& op) {
  return !chatOperationWellFormed(op);
}

StorageObjectMetadata FirebaseChatRepository::metadataFor(const ChatOperation& op) {
  StorageObjectMetadata metadata;
  // op.item is read without a check, so callers must have refused operations that lack one.
  metadata.contentType = op.item->contentType;
  QMap<QString, QString> custom{{QStringLiteral("senderId"), op.uid}};
  if (op.item->fileName)
    custom.insert(QStringLiteral("fileName"), *op.item->fileName);
  // Just the file kind gets a content disposition, with "file" as the name when the item has none.
  if (op.item->kind == MediaKind::file)
    metadata.contentDisposition = attachmentDisposition(op.item->fileName.value_or(QStringLiteral("file")));
  metadata.customMetadata = custom;
  return metadata;
}

QCoro::Task<void> FirebaseChatRepository::apply(ChatOperation op) {
  checkAccount(op);
  // Uploads have their own method; an upload that arrives here is refused before anything is sent.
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
    // The key goes to the backend before the transaction, so the document does not appear while
    // its key is still unsent. If the transaction then fails, a retry of the same operation sends
    // the same key again.
    if (isMessage(op) && op.encryptionKey) {
      if (!setup_.functions)
        throw ChatFailure::encryptionUnavailable();
      const QVariantMap payload{{"circleId", op.circleId},       {"messageId", op.messageId},
                                {"operationId", op.operationId}, {"kind", chatOperationKindName(op.kind)},
                                {"revision", op.newRevision()},  {"key", *op.encryptionKey}};
      const WindowsCallable store = setup_.functions->httpsCallable(QStringLiteral("storeChatMessageKey"));
      co_await store.call(payload);
    }
    // The operation is captured by value, so the check still has its data whenever the transaction
    // calls it.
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
    // Asked before the local file is looked at: a retry whose first attempt did arrive ends here
    // successfully, even if the file has since been removed.
    stored = co_await setup_.uploader(std::nullopt)->exists(setup_.bucket, objectName);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    throw chatFailureFor(failure);
  if (stored)
    co_return;
  // Bytes in memory are enough on their own; without them the item needs a path to a file that
  // still exists.
  if (!bytes && (!op.item->path || !QFile::exists(*op.item->path)))
    throw ChatFailure::fileMissing();

  // Held in a local so that it lives until the awaited completion has finished. The expected size
  // goes along just when the content is read from the path.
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
  // Cancelled before the entry is removed, or a late progress report would put the finished item
  // back into progress_.
  subscription.cancel();
  progress_.remove(mediaId);
  // Skips the time limit so that listeners see the item disappear.
  tell(true);
  if (!failure)
    co_return;
  // Runs after the handler, since co_await is not allowed inside a catch block. If the object is
  // there, the upload counts as done despite the error.
  bool landed = false;
  try {
    landed = co_await setup_.uploader(std::nullopt)->exists(setup_.bucket, objectName);
  } catch (...) {
    landed = false;  // the last answer was lost: the object decides
  }
  // Reports the upload's own error, not one from the second existence check.
  if (!landed)
    throw chatFailureFor(failure);
}

state::Stream<UploadProgress> FirebaseChatRepository::uploadProgress() {
  return progressStream_.stream();
}

void FirebaseChatRepository::tell(bool now) {
  const QDateTime at = setup_.clock->now();
  // Reports closer than 200 ms to the last one sent are dropped: after one at 1000, 1150 is
  // skipped and 1200 passes. Nothing is lost for good, because progress_ keeps the newest fraction
  // and each report carries the whole map.
  if (!now && lastTold_.msecsTo(at) < 200)
    return;
  lastTold_ = at;
  if (!progressStream_.isClosed())
    progressStream_.add(progress_);
}

// ---- reads ----

namespace {

using fb::firestore::CollectionReference;
using fb::firestore::DocumentSnapshot;
using fb::firestore::FieldPath;
using fb::firestore::FirestoreException;
using fb::firestore::Query;
using fb::firestore::QuerySnapshot;
using fb::firestore::Timestamp;

const QString kUnreadable = QStringLiteral("Unable to decrypt this message.");

// Failures of one decryption; caught where the text becomes kUnreadable.
class UnreadableText : public base::Failure {
 public:
  using base::Failure::Failure;
};

QString requiredText(const DocumentSnapshot& document, const QString& field, const QString& refusal) {
  const auto value = document.get(field);
  if (!value || value->type() != Value::Type::String)
    throw UnreadableText(refusal);
  return value->toString();
}

// Version 1 as any number whose whole part is 1 (a document may hold 1.0).
bool sealedVersion(const DocumentSnapshot& document) {
  const auto value = document.get(QStringLiteral("encryptionVersion"));
  if (!value || !value->isNumber())
    return false;
  // For doubles the fraction is cut off: 1.0 and 1.5 count as version 1, 0.9 does not.
  return value->type() == Value::Type::Integer ? value->toInteger() == 1
                                               : std::trunc(value->toDouble()) == 1.0;
}

// A missing or non-boolean flag counts as not deleted here, whereas applyIn demands an explicit
// false before it changes a document.
bool deletedFlag(const DocumentSnapshot& document) {
  const auto value = document.get(QStringLiteral("deleted"));
  return value && value->type() == Value::Type::Boolean && value->toBool();
}

QCoro::Task<void> markIn(fb::firestore::Transaction& transaction, DocumentReference member,
                         std::function<std::optional<QString>()> signedInUid, QString uid) {
  // Reading the member inside the transaction ties the existence test to the write.
  const DocumentSnapshot current = co_await transaction.get(member);
  if (signedInUid() != uid || !current.exists())
    co_return;  // another account meanwhile, or the member has left
  transaction.update(member, MapValue{{"lastReadAt", fb::firestore::FieldValue::serverTimestamp()}});
}

}  // namespace

// State of one listener, shared by the snapshot callback, the cancel function and a running drain,
// so it lives until the last of them lets go. The deque holds snapshots and errors together to
// keep their order of arrival.
struct FirebaseChatRepository::Reports {
  std::deque<std::variant<QuerySnapshot, std::exception_ptr>> waiting;
  state::StreamObserver<QList<ChatMessage>> observer;
  bool draining = false;
  bool cancelled = false;
};

CollectionReference FirebaseChatRepository::messages(const QString& circleId) const {
  return setup_.firestore->collection(QStringLiteral("circles"))
      .document(circleId)
      .collection(QStringLiteral("messages"));
}

Query FirebaseChatRepository::history(const QString& circleId) const {
  // The document id breaks ties between messages with the same createdAt. Without it, a page
  // boundary between two such messages would be ambiguous.
  return messages(circleId)
      .orderBy(QStringLiteral("createdAt"), Query::Direction::Descending)
      .orderBy(FieldPath::documentId(), Query::Direction::Descending);
}

state::Stream<QList<ChatMessage>> FirebaseChatRepository::watchLatest(QString circleId) {
  return parsedReports(circleId, history(circleId).limit(kChatPageSize), true);
}

QCoro::Task<QList<ChatMessage>> FirebaseChatRepository::loadBefore(QString circleId, MessageCursor before) {
  // The cursor's two values match history's two sort keys in order. startAfter leaves out the
  // cursor message itself.
  const Timestamp at(before.seconds, static_cast<int32_t>(before.nanoseconds));
  const Query page =
      history(circleId).startAfter(ArrayValue{Value(at), Value(before.id)}).limit(kChatPageSize);
  const QuerySnapshot result = co_await page.get();
  // The list can be shorter than kChatPageSize although older messages remain, because parse
  // leaves out documents it cannot turn into messages.
  co_return co_await parse(circleId, result);
}

state::Stream<std::optional<ChatMessage>> FirebaseChatRepository::watchMessage(QString circleId,
                                                                               QString messageId) {
  // A query on the document id rather than a document listener, so one message takes the same
  // queue and decryption as a list. An empty result becomes nullopt, which covers a missing
  // message as well as one that parse left out.
  const Query one = messages(circleId).where(FieldPath::documentId(), Query::Op::Equal, Value(messageId));
  auto lists = parsedReports(circleId, one, false);
  return state::Stream<std::optional<ChatMessage>>(
      [lists](state::StreamObserver<std::optional<ChatMessage>> observer) {
        return lists.listen({.onData =
                                 [observer](QList<ChatMessage> found) {
                                   if (observer.onData)
                                     observer.onData(found.isEmpty()
                                                         ? std::nullopt
                                                         : std::optional<ChatMessage>(found.first()));
                                 },
                             .onError = observer.onError,
                             .onDone = observer.onDone});
      });
}

state::Stream<QList<ChatMessage>> FirebaseChatRepository::parsedReports(QString circleId, Query query,
                                                                        bool metadata) {
  const base::Liveness live = lifetime_.liveness();
  return state::Stream<QList<ChatMessage>>(
      [this, live, circleId, query, metadata](state::StreamObserver<QList<ChatMessage>> observer) {
        // Created for each listen call, so every subscriber has its own queue and Firestore
        // listener.
        auto reports = std::make_shared<Reports>();
        reports->observer = std::move(observer);
        const auto changes =
            metadata ? fb::firestore::MetadataChanges::Include : fb::firestore::MetadataChanges::Exclude;
        auto registration = std::make_shared<fb::firestore::ListenerRegistration>(query.addSnapshotListener(
            changes,
            [this, live, circleId, reports](const QuerySnapshot& snapshot, const FirestoreException* error) {
              // live comes first: once the repository is gone, the captured this must not be used.
              if (!live || reports->cancelled)
                return;
              if (error)
                reports->waiting.emplace_back(std::make_exception_ptr(*error));
              else
                reports->waiting.emplace_back(snapshot);
              // A drain that is already running picks up the new entry itself. A second one could
              // finish a newer snapshot first and let the older list replace it.
              if (!reports->draining)
                drain(reports, circleId, live);  // runs until the queue is empty; not awaited
            }));
        return state::StreamSubscription([registration, reports] {
          // The flag is set before the listener is removed, so a drain suspended in parse sees it
          // on resuming and delivers nothing more.
          reports->cancelled = true;
          registration->remove();
        });
      });
}

QCoro::Task<void> FirebaseChatRepository::drain(std::shared_ptr<Reports> reports, QString circleId,
                                                base::Liveness live) {
  // QCoro tasks start running at once, so the flag is set before the listener callback returns.
  reports->draining = true;
  while (!reports->waiting.empty() && !reports->cancelled) {
    auto next = std::move(reports->waiting.front());
    reports->waiting.pop_front();
    std::exception_ptr failure;
    QList<ChatMessage> list;
    if (auto* error = std::get_if<std::exception_ptr>(&next)) {
      failure = *error;
    } else {
      try {
        // May suspend for key reads. If snapshot B arrives while A is being decrypted, B waits in
        // the deque and is handled after A has been delivered.
        list = co_await parse(circleId, std::get<QuerySnapshot>(next));
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // Both may have changed during the wait, so they are tested before the observer is called and
    // before the loop uses the repository again.
    if (!live || reports->cancelled)
      break;
    // An error is passed on without ending the loop; entries queued after it are still delivered.
    if (failure) {
      if (reports->observer.onError)
        reports->observer.onError(failure);
    } else if (reports->observer.onData) {
      reports->observer.onData(std::move(list));
    }
  }
  reports->draining = false;
}

QCoro::Task<QList<ChatMessage>> FirebaseChatRepository::parse(QString circleId, QuerySnapshot result) {
  const base::Liveness live = lifetime_.liveness();
  QList<ChatMessage> list;
  // Kept in the coroutine frame, so the loop's document references stay valid across each
  // co_await.
  const std::vector<DocumentSnapshot> documents = result.documents();
  list.reserve(static_cast<qsizetype>(documents.size()));
  for (const DocumentSnapshot& document : documents) {
    const auto createdAt = document.get(QStringLiteral("createdAt"));
    if (!createdAt || createdAt->type() != Value::Type::Timestamp)
      continue;  // its creation time is not back from the server yet
    std::exception_ptr failure;
    // The handler sits inside the loop, so one bad document costs just its own entry. The outcome
    // is kept until live has been tested, because setup_ is used afterwards.
    try {
      ChatMessage message = co_await parseMessage(circleId, document, createdAt->toTimestamp());
      list.append(std::move(message));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!live)
      throw ChatFailure::couldNotSendYet();  // the repository was replaced meanwhile
    if (!failure)
      continue;
    // One document of another client version or a backend change must not hide the conversation.
    if (setup_.unreadable)
      setup_.unreadable(document.reference().path(), failure);
    else
      qWarning("Chat: left out the unreadable message %s", qPrintable(document.reference().path()));
  }
  co_return list;
}

QCoro::Task<ChatMessage> FirebaseChatRepository::parseMessage(QString circleId, DocumentSnapshot document,
                                                              Timestamp createdAt) {
  const auto stored = document.get(QStringLiteral("text"));
  // Absent and null texts pass, since sealed and deleted messages have no text; any other
  // non-string is refused.
  if (stored && !stored->isNull() && stored->type() != Value::Type::String)
    throw ChatMessageFormatException(QStringLiteral("A chat message has no readable \"text\"."));
  std::optional<QString> text = textField(document, QStringLiteral("text"));
  // A deleted message is not decrypted even if its version field still says sealed.
  if (sealedVersion(document) && !deletedFlag(document))
    text = co_await decrypt(circleId, document);
  MapValue fields = document.data();
  fields[QStringLiteral("text")] = optionalValue(text);
  fields[QStringLiteral("id")] = document.id();
  // Seconds and nanoseconds stay separate integers, so loadBefore can rebuild the exact timestamp
  // for its cursor.
  fields[QStringLiteral("createdAtSeconds")] = Value(static_cast<long long>(createdAt.seconds()));
  fields[QStringLiteral("createdAtNanoseconds")] = Value(static_cast<long long>(createdAt.nanoseconds()));
  co_return ChatMessage::fromJson(fields);
}

// Does not report failure by throwing: any error in the block turns into the kUnreadable text, so
// the message keeps its place in the list. The next time the document is parsed, decryption is
// tried again.
QCoro::Task<QString> FirebaseChatRepository::decrypt(QString circleId, DocumentSnapshot document) {
  const base::Liveness live = lifetime_.liveness();
  std::optional<QString> text;
  try {
    const QString metadata = QStringLiteral("Invalid encrypted message metadata.");
    const QString senderId = requiredText(document, QStringLiteral("senderId"), metadata);
    const QString keyId = requiredText(document, QStringLiteral("encryptionKeyId"), metadata);
    // The account is part of the cache key, so a key read under one account is not reused under
    // another. An edit seals under its own operation id, which gives a new keyId and thus a new
    // entry.
    const QString cacheKey =
        QStringList{setup_.signedInUid().value_or(QStringLiteral("null")), circleId, document.id(), keyId}
            .join(QLatin1Char('/'));
    std::optional<QString> key;
    if (const auto cached = keys_.constFind(cacheKey); cached != keys_.constEnd())
      key = *cached;
    if (!key) {
      const DocumentReference keyDocument =
          messages(circleId).document(document.id()).collection(QStringLiteral("keys")).document(keyId);
      const DocumentSnapshot stored = co_await keyDocument.get();
      // Tested before keys_ and setup_ are touched, because the repository may have been destroyed
      // during the read.
      if (!live)
        throw UnreadableText(QStringLiteral("The repository was replaced."));
      key = stored.exists() ? textField(stored, QStringLiteral("key")) : std::nullopt;
    }
    // A missing key is not cached, so a later parse asks the server again.
    if (!key)
      throw UnreadableText(QStringLiteral("Missing message key."));
    keys_.insert(cacheKey, *key);
    const QString envelope = QStringLiteral("Invalid encrypted message metadata.");
    const EncryptedChatText sealed{
        .encryptedText = requiredText(document, QStringLiteral("encryptedText"), envelope),
        .encryptionNonce = requiredText(document, QStringLiteral("encryptionNonce"), envelope),
        .encryptionMac = requiredText(document, QStringLiteral("encryptionMac"), envelope),
        .key = *key,
    };
    const auto revision = integerField(document, QStringLiteral("revision"));
    if (!revision)
      throw UnreadableText(envelope);
    // The tag covers circle, message, project, revision and sender, so a document whose revision
    // or sender differs from what was sealed does not open.
    text = ChatTextCrypto::decrypt(circleId, sealed, document.id(), setup_.projectId, *revision, senderId);
  } catch (...) {
    text.reset();  // a key read refused or offline, a missing field, a tag that does not match
  }
  co_return text.value_or(kUnreadable);
}

QCoro::Task<void> FirebaseChatRepository::markRead(QString circleId) {
  const std::optional<QString> uid = setup_.signedInUid();
  // With nobody signed in there is no member document to mark, and the call ends without an error.
  if (!uid)
    co_return;
  const DocumentReference member = setup_.firestore->collection(QStringLiteral("circles"))
                                       .document(circleId)
                                       .collection(QStringLiteral("members"))
                                       .document(*uid);
  std::function<std::optional<QString>()> signedIn = setup_.signedInUid;
  // The transaction gets its own copy of the id, and markIn compares it with whoever is signed in
  // by then.
  const QString who = *uid;
  std::function<QCoro::Task<void>(fb::firestore::Transaction&)> body =
      [member, signedIn, who](fb::firestore::Transaction& transaction) {
        return markIn(transaction, member, signedIn, who);
      };
  std::exception_ptr failure;
  try {
    co_await setup_.firestore->runTransaction(std::move(body));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    throw chatFailureFor(failure);
}

}  // namespace larkspan
