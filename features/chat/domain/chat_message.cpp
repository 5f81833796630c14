/*
 * Turns Firestore maps into ChatMessage values and back, and gives messages a readable text and a
 * hash. Reading goes through one helper that looks a field up by name and checks its type before
 * converting it; a mismatch throws, so the caller gets a whole message or an exception. Writing
 * puts every key into the map, with absent optionals as default-made values. The key names in both
 * directions have to stay the same, so a new field needs a change on each side.
 */
#include "features/chat/domain/chat_message.h"

#include "core/firestore/timestamp_converter.h"

#include <QHashFunctions>

#include <cmath>

namespace larkspan {

namespace {

using fb::firestore::ArrayValue;
using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;

// Reads the message map's fields; every refusal names the field.
class Fields {
 public:
  // Keeps a reference, not a copy: the map must outlive this object, and the pointers that find
  // hands out point into it.
  explicit Fields(const MapValue& json) : json_(json) {}

  // A null pointer means the key is missing. A key stored as null gives a pointer to a null value,
  // so the readers that allow absence test for both.
  const Value* find(const char* name) const {
    const auto it = json_.find(QString::fromLatin1(name));
    return it == json_.end() ? nullptr : &it->second;
  }

  // Has to throw in every case: the readers use the value straight after the check that calls
  // this, without a second test.
  [[noreturn]] void refuse(const char* name) const {
    throw ChatMessageFormatException(QStringLiteral("A chat message has no readable \"%1\".").arg(name));
  }

  QString text(const char* name) const {
    const Value* value = find(name);
    if (!value || value->type() != Value::Type::String)
      refuse(name);
    return value->toString();
  }

  // A missing key and a stored null both read as none, while an empty string stays a present,
  // empty text.
  std::optional<QString> optionalText(const char* name) const {
    const Value* value = find(name);
    if (!value || value->isNull())
      return std::nullopt;
    if (value->type() != Value::Type::String)
      refuse(name);
    return value->toString();
  }

  // Any number, truncated toward zero; a missing one is `fallback`, or refused without one.
  qint64 whole(const char* name, std::optional<qint64> fallback) const {
    const Value* value = find(name);
    if (!value || value->isNull()) {
      if (!fallback)
        refuse(name);
      return *fallback;
    }
    if (value->type() == Value::Type::Integer)
      return value->toInteger();
    // The finite test is needed because NaN compares false with the limit and would pass it. The
    // limit lies just under 2^63 (about 9.223e18), so the cast below stays in range. 3.9 gives 3,
    // -3.9 gives -3, and 1e19 is refused.
    if (value->type() != Value::Type::Double || !std::isfinite(value->toDouble()) ||
        std::fabs(value->toDouble()) >= 9.2e18)
      refuse(name);
    return static_cast<qint64>(std::trunc(value->toDouble()));
  }

  DateTime time(const char* name) const {
    const Value* value = find(name);
    if (!value || value->type() != Value::Type::Timestamp)
      refuse(name);
    return DateTime::fromTimestamp(value->toTimestamp());
  }

  // Missing or null counts as false, but a number such as 1 is refused rather than taken as true.
  bool truth(const char* name) const {
    const Value* value = find(name);
    if (!value || value->isNull())
      return false;
    if (value->type() != Value::Type::Boolean)
      refuse(name);
    return value->toBool();
  }

  // One element that is not a string refuses the whole field, so a list is not silently shortened.
  QStringList textList(const char* name) const {
    const Value* value = find(name);
    if (!value || value->isNull())
      return {};
    if (value->type() != Value::Type::Array)
      refuse(name);
    QStringList texts;
    for (const Value& element : value->toArray()) {
      if (element.type() != Value::Type::String)
        refuse(name);
      texts.append(element.toString());
    }
    return texts;
  }

 private:
  const MapValue& json_;
};

Value optionalValue(const std::optional<QString>& text) {
  return text ? Value(*text) : Value();
}

// The quotes keep a text that reads none apart from an absent one.
QString optionalText(const std::optional<QString>& text) {
  return text ? QStringLiteral("\"%1\"").arg(*text) : QStringLiteral("none");
}

}  // namespace

ChatMessage ChatMessage::fromJson(const MapValue& json) {
  const Fields fields(json);
  ChatMessage message;
  message.id = fields.text("id");
  message.senderId = fields.optionalText("senderId");
  // The type name is not checked against a list, so an unknown one passes through as it is.
  message.type = fields.optionalText("type").value_or(QStringLiteral("text"));
  message.text = fields.optionalText("text");
  message.replyToId = fields.optionalText("replyToId");
  message.encryptionVersion = fields.whole("encryptionVersion", 0);
  message.encryptedText = fields.optionalText("encryptedText");
  message.encryptionNonce = fields.optionalText("encryptionNonce");
  message.encryptionMac = fields.optionalText("encryptionMac");
  message.encryptionKeyId = fields.optionalText("encryptionKeyId");
  message.media = fields.textList("media");
  message.createdAt = fields.time("createdAt");
  message.updatedAt = fields.time("updatedAt");
  const Value* edited = fields.find("editedAt");
  // time() would refuse a null, which is allowed here, so the type is checked by hand before the
  // converter sees the value.
  if (edited && !edited->isNull() && edited->type() != Value::Type::Timestamp)
    fields.refuse("editedAt");
  message.editedAt = edited ? NullableTimestampConverter::fromJson(*edited) : std::nullopt;
  // Passing no fallback makes these two required, although the struct gives them a default of 0.
  message.createdAtSeconds = fields.whole("createdAtSeconds", std::nullopt);
  message.createdAtNanoseconds = fields.whole("createdAtNanoseconds", std::nullopt);
  message.deleted = fields.truth("deleted");
  message.revision = fields.whole("revision", std::nullopt);
  message.lastOperationId = fields.text("lastOperationId");
  if (const Value* call = fields.find("call"); call && !call->isNull()) {
    if (call->type() != Value::Type::Map)
      fields.refuse("call");
    message.callRecord = CallRecord::fromJson(call->toMap());
  }
  return message;
}

MapValue ChatMessage::toJson() const {
  ArrayValue mediaIds;
  for (const QString& mediaId : media)
    mediaIds.emplace_back(mediaId);
  return MapValue{
      {QStringLiteral("id"), id},
      {QStringLiteral("senderId"), optionalValue(senderId)},
      {QStringLiteral("type"), type},
      {QStringLiteral("text"), optionalValue(text)},
      {QStringLiteral("replyToId"), optionalValue(replyToId)},
      {QStringLiteral("encryptionVersion"), Value(static_cast<long long>(encryptionVersion))},
      {QStringLiteral("encryptedText"), optionalValue(encryptedText)},
      {QStringLiteral("encryptionNonce"), optionalValue(encryptionNonce)},
      {QStringLiteral("encryptionMac"), optionalValue(encryptionMac)},
      {QStringLiteral("encryptionKeyId"), optionalValue(encryptionKeyId)},
      {QStringLiteral("media"), Value(mediaIds)},
      {QStringLiteral("createdAt"), createdAt.toTimestamp()},
      {QStringLiteral("updatedAt"), updatedAt.toTimestamp()},
      {QStringLiteral("editedAt"), NullableTimestampConverter::toJson(editedAt)},
      {QStringLiteral("createdAtSeconds"), Value(static_cast<long long>(createdAtSeconds))},
      {QStringLiteral("createdAtNanoseconds"), Value(static_cast<long long>(createdAtNanoseconds))},
      {QStringLiteral("deleted"), deleted},
      {QStringLiteral("revision"), Value(static_cast<long long>(revision))},
      {QStringLiteral("lastOperationId"), lastOperationId},
      {QStringLiteral("call"), callRecord ? Value(callRecord->toJson()) : Value()},
  };
}

QString ChatMessage::toString() const {
  // All arguments go into one arg call, which replaces the markers in a single pass. With chained
  // calls, a message text containing "%3" would be taken for a marker.
  return QStringLiteral(
             "ChatMessage(id: %1, senderId: %2, type: %3, text: %4, replyToId: %5, encryptionVersion: %6, "
             "media: [%7], createdAt: %8.%9, revision: %10, deleted: %11, edited: %12, lastOperationId: %13, "
             "call: %14)")
      .arg(id, optionalText(senderId), type, optionalText(text), optionalText(replyToId),
           QString::number(encryptionVersion), media.join(QStringLiteral(", ")),
           QString::number(createdAtSeconds), QString::number(createdAtNanoseconds),
           QString::number(revision), deleted ? QStringLiteral("true") : QStringLiteral("false"),
           editedAt ? QStringLiteral("true") : QStringLiteral("false"), lastOperationId,
           callRecord ? callRecord->toString() : QStringLiteral("none"));
}

// Covers only part of the fields. Equal messages still hash alike, and messages that differ only
// elsewhere, say in editedAt, collide and are told apart by operator==.
size_t qHash(const ChatMessage& message, size_t seed) {
  return qHashMulti(seed, message.id, message.senderId.value_or(QString()), message.type,
                    message.text.value_or(QString()), message.revision, message.createdAtSeconds,
                    message.createdAtNanoseconds, message.deleted, message.lastOperationId, message.media);
}

}  // namespace larkspan
