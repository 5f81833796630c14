#pragma once

#include "platform/firebase/firestore/model/field_path.h"
#include "platform/firebase/firestore/model/resource_path.h"
#include "platform/firebase/firestore/model/timestamp.h"

#include <QByteArray>
#include <QString>

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace fb::firestore {

class Value;
using ArrayValue = std::vector<Value>;
using MapValue = std::map<QString, Value>;

// A reference to a document of some database.
struct DocumentReferenceValue {
  DatabaseId database;
  DocumentKey key;
  friend bool operator==(const DocumentReferenceValue&, const DocumentReferenceValue&) = default;
};

// The write-time markers of FieldValue: they appear only in data handed to set/update, never in a document.
struct Sentinel {
  enum class Kind { Delete, ServerTimestamp, Increment, ArrayUnion, ArrayRemove };
  Kind kind;
  std::shared_ptr<const Value> operand;        // Increment: the number
  std::shared_ptr<const ArrayValue> elements;  // ArrayUnion / ArrayRemove
};

// A server timestamp in the local copy of a document, waiting for the server to set it.
struct PendingServerTimestamp {
  Timestamp localWriteTime;
  std::shared_ptr<const Value> previous;  // the field's value before the write, when it had one
};

// A document field value with its backend type kept: integers stay integers, timestamps keep nanoseconds,
// bytes stay bytes. Immutable and cheap to copy (arrays and maps are shared).
class Value {
 public:
  // In the backend's cross-type order, except the two client-only kinds at the end.
  enum class Type {
    Null,
    Boolean,
    Integer,
    Double,
    Timestamp,
    ServerTimestamp,  // pending, local copies only
    String,
    Bytes,
    Reference,
    GeoPoint,
    Array,
    Map,
    Sentinel,  // FieldValue markers in input data only
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(long v) : v_(int64_t{v}) {}
  Value(long long v) : v_(int64_t{v}) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(QString::fromUtf8(v)) {}
  Value(QString v) : v_(std::move(v)) {}
  Value(Timestamp v) : v_(v) {}
  Value(GeoPoint v) : v_(v) {}
  Value(ArrayValue v) : v_(std::make_shared<const ArrayValue>(std::move(v))) {}
  Value(MapValue v) : v_(std::make_shared<const MapValue>(std::move(v))) {}
  Value(std::initializer_list<std::pair<const QString, Value>> map) : Value(MapValue(map)) {}

  static Value bytes(QByteArray v);
  static Value reference(DatabaseId database, DocumentKey key);
  static Value array(std::initializer_list<Value> values) { return Value(ArrayValue(values)); }
  static Value sentinel(Sentinel s);
  static Value pendingServerTimestamp(Timestamp localWriteTime, std::optional<Value> previous);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isNumber() const { return type() == Type::Integer || type() == Type::Double; }
  bool isNaN() const;

  // Accessors assume the type; a wrong one is a programming fault (std::bad_variant_access).
  bool toBool() const { return std::get<bool>(v_); }
  int64_t toInteger() const { return std::get<int64_t>(v_); }
  double toDouble() const { return std::get<double>(v_); }
  double toNumber() const;  // Integer or Double as double
  const Timestamp& toTimestamp() const { return std::get<Timestamp>(v_); }
  const PendingServerTimestamp& toPendingServerTimestamp() const {
    return std::get<PendingServerTimestamp>(v_);
  }
  const QString& toString() const { return std::get<QString>(v_); }
  const QByteArray& toBytes() const { return std::get<BytesBox>(v_).bytes; }
  const DocumentReferenceValue& toReference() const {
    return *std::get<std::shared_ptr<const DocumentReferenceValue>>(v_);
  }
  const GeoPoint& toGeoPoint() const { return std::get<GeoPoint>(v_); }
  const ArrayValue& toArray() const { return *std::get<std::shared_ptr<const ArrayValue>>(v_); }
  const MapValue& toMap() const { return *std::get<std::shared_ptr<const MapValue>>(v_); }
  const Sentinel& toSentinel() const { return *std::get<std::shared_ptr<const Sentinel>>(v_); }

  // The value at a field path inside a map value, or null when absent (or this is not a map).
  const Value* field(const FieldPath& path) const;

  // A short readable form for diagnostics and canonical query ids; types are distinguishable.
  QString debugString() const;

  // Strict equality: same type and value (1 and 1.0 differ; NaN equals NaN).
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct BytesBox {
    QByteArray bytes;
  };
  std::variant<std::monostate, bool, int64_t, double, Timestamp, PendingServerTimestamp, QString, BytesBox,
               std::shared_ptr<const DocumentReferenceValue>, GeoPoint, std::shared_ptr<const ArrayValue>,
               std::shared_ptr<const MapValue>, std::shared_ptr<const Sentinel>>
      v_;
};

// The backend's total order over values: type first (numbers together, NaN lowest), then value.
std::weak_ordering compareValues(const Value& a, const Value& b);
// Equality as queries see it: numbers by numeric value (1 == 1.0), everything else as operator==.
bool queryEquals(const Value& a, const Value& b);
bool arrayContains(const ArrayValue& array, const Value& v);

// Map helpers with copy-on-write of the nested maps on the way to the field.
const Value* fieldOf(const MapValue& map, const FieldPath& path);
void setFieldOf(MapValue& map, const FieldPath& path, Value value);
void deleteFieldOf(MapValue& map, const FieldPath& path);
// Every leaf path of a map; an empty nested map is itself a leaf.
std::vector<FieldPath> leafPaths(const MapValue& map);

}  // namespace fb::firestore
