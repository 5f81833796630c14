#pragma once

#include "platform/firebase/firestore/model/value.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <optional>

// A document's fields written as JSON, for the record readers' harnesses. Whole numbers read as integers,
// others as doubles; {"$ts": [seconds, nanos]} is a timestamp (a valid one: the time type refuses others) and
// {"$bytes": "base64"} bytes. Anything else is the plain JSON type.
namespace fuzz_support {

inline fb::firestore::Value documentValueOf(const QJsonValue& json) {
  using fb::firestore::Value;
  switch (json.type()) {
    case QJsonValue::Bool:
      return Value(json.toBool());
    case QJsonValue::Double: {
      const double number = json.toDouble();
      if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
        return Value(static_cast<long long>(number));
      return Value(number);
    }
    case QJsonValue::String:
      return Value(json.toString());
    case QJsonValue::Array: {
      fb::firestore::ArrayValue array;
      for (const QJsonValue& element : json.toArray())
        array.push_back(documentValueOf(element));
      return Value(std::move(array));
    }
    case QJsonValue::Object: {
      const QJsonObject object = json.toObject();
      const QJsonArray time = object.value(QStringLiteral("$ts")).toArray();
      if (time.size() == 2) {
        const double seconds = time[0].toDouble();
        const int nanos = time[1].toInt();
        if (seconds >= -62135596800.0 && seconds <= 253402300799.0 && nanos >= 0 && nanos <= 999999999)
          return Value(fb::firestore::Timestamp(static_cast<std::int64_t>(seconds), nanos));
      }
      const QJsonValue bytes = object.value(QStringLiteral("$bytes"));
      if (bytes.isString())
        return Value::bytes(QByteArray::fromBase64(bytes.toString().toLatin1()));
      fb::firestore::MapValue map;
      for (auto it = object.begin(); it != object.end(); ++it)
        map[it.key()] = documentValueOf(it.value());
      return Value(std::move(map));
    }
    default:
      return Value();
  }
}

// The fields of the JSON object in `bytes`, or none when it is not one or stands for a single value.
inline std::optional<fb::firestore::MapValue> documentFromJson(const std::uint8_t* data, std::size_t size) {
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!document.isObject())
    return std::nullopt;
  // An object of one of the tagged forms ({"$ts": ...}) stands for a value, not for fields.
  const fb::firestore::Value value = documentValueOf(QJsonValue(document.object()));
  if (value.type() != fb::firestore::Value::Type::Map)
    return std::nullopt;
  return value.toMap();
}

// The JSON object in `bytes`, or none when it is not one (callable results arrive as JSON objects).
inline std::optional<QJsonObject> objectFromJson(const std::uint8_t* data, std::size_t size) {
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!document.isObject())
    return std::nullopt;
  return document.object();
}

}  // namespace fuzz_support
