/*
 * Builds, compares, prints and edits document field values. Sameness comes in three forms:
 * compareValues gives an order in which 1 and 1.0 tie, operator== also demands the same type, and
 * queryEquals matches numbers by value but lets NaN match nothing. They walk arrays and maps
 * recursively. The field helpers work on a MapValue by path; nested maps are shared and const, so
 * an edit copies each one on the way down and stores a new Value on the way up.
 */
#include "platform/firebase/firestore/model/value.h"

#include <QStringList>

#include <cmath>
#include <cstring>

namespace fb::firestore {

Value Value::bytes(QByteArray v) {
  Value out;
  out.v_ = BytesBox{std::move(v)};
  return out;
}

Value Value::reference(DatabaseId database, DocumentKey key) {
  Value out;
  out.v_ = std::make_shared<const DocumentReferenceValue>(
      DocumentReferenceValue{std::move(database), std::move(key)});
  return out;
}

Value Value::sentinel(Sentinel s) {
  Value out;
  out.v_ = std::make_shared<const Sentinel>(std::move(s));
  return out;
}

Value Value::pendingServerTimestamp(Timestamp localWriteTime, std::optional<Value> previous) {
  Value out;
  // A pending timestamp over a pending timestamp keeps the older previous value.
  std::shared_ptr<const Value> prev;
  if (previous) {
    if (previous->type() == Type::ServerTimestamp) {
      // With a field of 5 and two pending writes in a row, the second keeps 5 and not the first
      // marker. The pointer stays null if the first write found no value.
      prev = previous->toPendingServerTimestamp().previous;
    } else {
      prev = std::make_shared<const Value>(std::move(*previous));
    }
  }
  out.v_ = PendingServerTimestamp{localWriteTime, std::move(prev)};
  return out;
}

bool Value::isNaN() const {
  return type() == Type::Double && std::isnan(toDouble());
}

double Value::toNumber() const {
  return type() == Type::Integer ? static_cast<double>(toInteger()) : toDouble();
}

const Value* Value::field(const FieldPath& path) const {
  // toMap would throw on another type. The result points into the shared map, so it must not
  // outlive the last Value holding that map.
  if (type() != Type::Map)
    return nullptr;
  return fieldOf(toMap(), path);
}

namespace {

// Ranks types for compareValues. The enum's own numbers won't do, because Integer and Double must
// share a rank for 1 and 1.0 to reach compareNumbers.
int typeOrder(Value::Type t) {
  switch (t) {
    case Value::Type::Null:
      return 0;
    case Value::Type::Boolean:
      return 1;
    case Value::Type::Integer:
    case Value::Type::Double:
      return 2;
    case Value::Type::Timestamp:
      return 3;
    case Value::Type::ServerTimestamp:
      return 4;
    case Value::Type::String:
      return 5;
    case Value::Type::Bytes:
      return 6;
    case Value::Type::Reference:
      return 7;
    case Value::Type::GeoPoint:
      return 8;
    case Value::Type::Array:
      return 9;
    case Value::Type::Map:
      return 10;
    case Value::Type::Sentinel:
      return 11;
  }
  return 12;
}

// NaN ties with NaN and sorts below other numbers. Plain < and > are both false for NaN, which
// would make it tie with everything and break the ordering. 0.0 and -0.0 tie here, though
// operator== tells them apart.
std::weak_ordering compareDoubles(double a, double b) {
  const bool an = std::isnan(a);
  const bool bn = std::isnan(b);
  if (an || bn) {
    if (an && bn)
      return std::weak_ordering::equivalent;
    return an ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  if (a < b)
    return std::weak_ordering::less;
  if (a > b)
    return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Exact comparison of an integer with a double (doubles beyond 2^53 would lose the integer's low bits).
std::weak_ordering compareMixed(int64_t i, double d) {
  if (std::isnan(d))
    return std::weak_ordering::greater;
  // The literal rounds to 2^63, one past the largest int64_t. Both bounds must be checked before
  // the cast below, which is undefined for a double out of range; -2^63 itself fits and passes.
  if (d >= 9.2233720368547758e18)
    return std::weak_ordering::less;
  if (d < -9.2233720368547758e18)
    return std::weak_ordering::greater;
  // 3 against 3.5 meets floor 3 and is less because a fraction remains; -3 against -3.5 meets
  // floor -4 and is greater at once.
  const double floor = std::floor(d);
  const auto di = static_cast<int64_t>(floor);
  if (i < di)
    return std::weak_ordering::less;
  if (i > di)
    return std::weak_ordering::greater;
  return floor == d ? std::weak_ordering::equivalent : std::weak_ordering::less;
}

std::weak_ordering compareNumbers(const Value& a, const Value& b) {
  if (a.type() == Value::Type::Integer && b.type() == Value::Type::Integer)
    return a.toInteger() <=> b.toInteger();
  if (a.type() == Value::Type::Double && b.type() == Value::Type::Double)
    return compareDoubles(a.toDouble(), b.toDouble());
  if (a.type() == Value::Type::Integer)
    return compareMixed(a.toInteger(), b.toDouble());
  // compareMixed takes the integer first, so the operands are swapped and the answer reversed: 2.5
  // against 2 asks for 2 against 2.5, gets less and returns greater.
  const auto r = compareMixed(b.toInteger(), a.toDouble());
  return r == std::weak_ordering::less      ? std::weak_ordering::greater
         : r == std::weak_ordering::greater ? std::weak_ordering::less
                                            : r;
}

// memcmp compares unsigned bytes; when the common part ties, the shorter array comes first, so 01
// sorts before 01 00.
std::weak_ordering compareBytes(const QByteArray& a, const QByteArray& b) {
  const qsizetype n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.constData(), b.constData(), static_cast<size_t>(n)) : 0;
  if (c != 0)
    return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.size() <=> b.size();
}

}  // namespace

std::weak_ordering compareValues(const Value& a, const Value& b) {
  const int ta = typeOrder(a.type());
  const int tb = typeOrder(b.type());
  if (ta != tb)
    return ta <=> tb;
  switch (a.type()) {
    case Value::Type::Null:
    case Value::Type::Sentinel:
      return std::weak_ordering::equivalent;
    case Value::Type::Boolean:
      return a.toBool() <=> b.toBool();
    case Value::Type::Integer:
    case Value::Type::Double:
      return compareNumbers(a, b);
    case Value::Type::Timestamp:
      return a.toTimestamp() <=> b.toTimestamp();
    case Value::Type::ServerTimestamp:
      return a.toPendingServerTimestamp().localWriteTime <=> b.toPendingServerTimestamp().localWriteTime;
    case Value::Type::String:
      return compareUtf8(a.toString(), b.toString());
    case Value::Type::Bytes:
      return compareBytes(a.toBytes(), b.toBytes());
    case Value::Type::Reference: {
      const auto& ra = a.toReference();
      const auto& rb = b.toReference();
      if (auto c = compareUtf8(ra.database.projectId, rb.database.projectId); c != 0)
        return c;
      if (auto c = compareUtf8(ra.database.databaseId, rb.database.databaseId); c != 0)
        return c;
      return ra.key <=> rb.key;
    }
    case Value::Type::GeoPoint: {
      const auto& ga = a.toGeoPoint();
      const auto& gb = b.toGeoPoint();
      // GeoPoint's own <=> works on doubles and yields a partial ordering, which does not convert
      // to the weak one returned here.
      if (auto c = compareDoubles(ga.latitude(), gb.latitude()); c != 0)
        return c;
      return compareDoubles(ga.longitude(), gb.longitude());
    }
    case Value::Type::Array: {
      const auto& xa = a.toArray();
      const auto& xb = b.toArray();
      const size_t n = std::min(xa.size(), xb.size());
      for (size_t i = 0; i < n; ++i) {
        if (auto c = compareValues(xa[i], xb[i]); c != 0)
          return c;
      }
      return xa.size() <=> xb.size();
    }
    case Value::Type::Map: {
      // Keys in the backend's (UTF-8) order; std::map orders by UTF-16, so sort the keys first.
      const auto& ma = a.toMap();
      const auto& mb = b.toMap();
      // The two orders part at surrogate pairs: U+1F600 starts with D83D in UTF-16 and sorts
      // before U+FFFD, but in UTF-8 it starts with F0, after EF. Sorting pointers to the entries
      // avoids copying keys and values.
      auto keys = [](const MapValue& m) {
        std::vector<const MapValue::value_type*> out;
        for (const auto& e : m)
          out.push_back(&e);
        std::sort(out.begin(), out.end(),
                  [](auto* x, auto* y) { return compareUtf8(x->first, y->first) < 0; });
        return out;
      };
      const auto ka = keys(ma);
      const auto kb = keys(mb);
      const size_t n = std::min(ka.size(), kb.size());
      for (size_t i = 0; i < n; ++i) {
        // A key is compared before its value, and the sizes only after all shared positions tie:
        // {a: 2} sorts after {a: 1, b: 0}.
        if (auto c = compareUtf8(ka[i]->first, kb[i]->first); c != 0)
          return c;
        if (auto c = compareValues(ka[i]->second, kb[i]->second); c != 0)
          return c;
      }
      return ka.size() <=> kb.size();
    }
  }
  return std::weak_ordering::equivalent;
}

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type())
    return false;
  switch (a.type()) {
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.toBool() == b.toBool();
    case Value::Type::Integer:
      return a.toInteger() == b.toInteger();
    case Value::Type::Double: {
      const double x = a.toDouble();
      const double y = b.toDouble();
      if (std::isnan(x) && std::isnan(y))
        return true;
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Value::Type::Timestamp:
      return a.toTimestamp() == b.toTimestamp();
    case Value::Type::ServerTimestamp:
      return a.toPendingServerTimestamp().localWriteTime == b.toPendingServerTimestamp().localWriteTime;
    case Value::Type::String:
      return a.toString() == b.toString();
    case Value::Type::Bytes:
      return a.toBytes() == b.toBytes();
    case Value::Type::Reference:
      return a.toReference() == b.toReference();
    case Value::Type::GeoPoint:
      return a.toGeoPoint() == b.toGeoPoint();
    case Value::Type::Array:
      // Copies of a Value share their array, so the address test settles that case without walking
      // the elements. It cannot change the answer, because NaN equals itself here.
      return &a.toArray() == &b.toArray() || a.toArray() == b.toArray();
    case Value::Type::Map:
      return &a.toMap() == &b.toMap() || a.toMap() == b.toMap();
    case Value::Type::Sentinel:
      // Identity counts, not content: a copy equals its source, but two sentinels made separately
      // differ even with the same kind.
      return &a.toSentinel() == &b.toSentinel();
  }
  return false;
}

bool queryEquals(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    // compareNumbers calls two NaNs equivalent, so they must be turned away first. This is also
    // why arrays and maps below have no address shortcut: one holding NaN does not match itself.
    if (a.isNaN() || b.isNaN())
      return false;  // NaN equals nothing in a filter
    return compareNumbers(a, b) == 0;
  }
  if (a.type() == Value::Type::Array && b.type() == Value::Type::Array) {
    const auto& x = a.toArray();
    const auto& y = b.toArray();
    if (x.size() != y.size())
      return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!queryEquals(x[i], y[i]))
        return false;
    }
    return true;
  }
  if (a.type() == Value::Type::Map && b.type() == Value::Type::Map) {
    const auto& x = a.toMap();
    const auto& y = b.toMap();
    if (x.size() != y.size())
      return false;
    // Both maps iterate in the same key order and have equal sizes, so stepping in pairs lines up
    // equal keys and j cannot pass the end.
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      if (i->first != j->first || !queryEquals(i->second, j->second))
        return false;
    }
    return true;
  }
  return a == b;
}

bool arrayContains(const ArrayValue& array, const Value& v) {
  for (const Value& e : array) {
    if (queryEquals(e, v))
      return true;
  }
  return false;
}

QString Value::debugString() const {
  switch (type()) {
    case Type::Null:
      return QStringLiteral("null");
    case Type::Boolean:
      return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer:
      return QString::number(toInteger());
    case Type::Double:
      // The d suffix keeps the double 1 ("1d") apart from the integer 1, and 17 significant digits
      // tell any two finite doubles apart.
      return QStringLiteral("%1d").arg(toDouble(), 0, 'g', 17);
    case Type::Timestamp:
      return QStringLiteral("time(%1)").arg(toTimestamp().toString());
    case Type::ServerTimestamp:
      return QStringLiteral("serverTimestamp(pending)");
    case Type::String: {
      QString s = toString();
      // Backslashes go first; the other way round, the backslash put before a quote would itself
      // be doubled.
      s.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
      return '"' + s + '"';
    }
    case Type::Bytes:
      return QStringLiteral("bytes(%1)").arg(QString::fromLatin1(toBytes().toBase64()));
    case Type::Reference:
      return QStringLiteral("ref(%1/%2)")
          .arg(toReference().database.documentsRoot(), toReference().key.toString());
    case Type::GeoPoint:
      return QStringLiteral("geo(%1,%2)")
          .arg(toGeoPoint().latitude(), 0, 'g', 17)
          .arg(toGeoPoint().longitude(), 0, 'g', 17);
    case Type::Array: {
      QStringList parts;
      for (const Value& v : toArray())
        parts.append(v.debugString());
      return '[' + parts.join(',') + ']';
    }
    case Type::Map: {
      QStringList parts;
      // Keys are quoted and escaped like string values, so a colon or comma inside one cannot be
      // taken for a separator.
      for (const auto& [k, v] : toMap())
        parts.append(Value(k).debugString() + ':' + v.debugString());
      return '{' + parts.join(',') + '}';
    }
    case Type::Sentinel:
      return QStringLiteral("sentinel");
  }
  return {};
}

// An empty path gives null, and so does a path through something that is not a map: a.b.c in {a:
// {b: 5}} stops at b. The result points into the map's own storage.
const Value* fieldOf(const MapValue& map, const FieldPath& path) {
  const MapValue* current = &map;
  const auto& segments = path.segments();
  for (qsizetype i = 0; i < segments.size(); ++i) {
    auto it = current->find(segments[i]);
    if (it == current->end())
      return nullptr;
    if (i + 1 == segments.size())
      return &it->second;
    if (it->second.type() != Value::Type::Map)
      return nullptr;
    current = &it->second.toMap();
  }
  return nullptr;
}

namespace {

// Needs index below segments.size(). A missing or non-map value on the way is replaced by a map,
// so setting a.b to 1 turns {a: 5} into {a: {b: 1}}.
void setAt(MapValue& map, const QStringList& segments, qsizetype index, Value value) {
  if (index + 1 == segments.size()) {
    map.insert_or_assign(segments[index], std::move(value));
    return;
  }
  auto it = map.find(segments[index]);
  MapValue child;
  if (it != map.end() && it->second.type() == Value::Type::Map)
    child = it->second.toMap();
  setAt(child, segments, index + 1, std::move(value));
  map.insert_or_assign(segments[index], Value(std::move(child)));
}

// Returns whether something was removed; on false nothing is written back and the nested maps stay
// shared. A parent left empty remains: deleting a.b from {a: {b: 1}} gives {a: {}}.
bool deleteAt(MapValue& map, const QStringList& segments, qsizetype index) {
  auto it = map.find(segments[index]);
  if (it == map.end())
    return false;
  if (index + 1 == segments.size()) {
    map.erase(it);
    return true;
  }
  if (it->second.type() != Value::Type::Map)
    return false;
  MapValue child = it->second.toMap();
  if (!deleteAt(child, segments, index + 1))
    return false;
  it->second = Value(std::move(child));
  return true;
}

// The prefix is null at the top level. {a: {b: 1, c: {}}, d: 2} yields a.b, a.c and d; arrays
// count as leaves and are not entered.
void collectLeaves(const MapValue& map, const FieldPath* prefix, std::vector<FieldPath>& out) {
  for (const auto& [key, value] : map) {
    FieldPath path = prefix ? prefix->child(key) : FieldPath(QStringList{key});
    if (value.type() == Value::Type::Map && !value.toMap().empty()) {
      collectLeaves(value.toMap(), &path, out);
    } else {
      out.push_back(std::move(path));
    }
  }
}

}  // namespace

void setFieldOf(MapValue& map, const FieldPath& path, Value value) {
  // setAt would read segments[0] of an empty list, so an empty path stops here and leaves the map
  // unchanged.
  if (path.empty())
    return;
  setAt(map, path.segments(), 0, std::move(value));
}

void deleteFieldOf(MapValue& map, const FieldPath& path) {
  if (path.empty())
    return;
  deleteAt(map, path.segments(), 0);
}

std::vector<FieldPath> leafPaths(const MapValue& map) {
  std::vector<FieldPath> out;
  collectLeaves(map, nullptr, out);
  return out;
}

}  // namespace fb::firestore
