/*
 * Decodes the protobuf wire bytes of a document into a MapValue in one recursive walk. fields
 * finds the map entries, mapEntry splits each into a name and a value, and value picks the oneof
 * member and goes back into fields or arrayValue for nested data. Each nested message gets its own
 * Cursor over a view of the caller's bytes, so going down a level copies nothing. With kBuild
 * false the same walk runs only for its exceptions.
 */
#include "platform/firebase/firestore/remote/wire_value_reader.h"

#include "platform/firebase/firestore/remote/serializer.h"

#include <cstring>

namespace fb::firestore {

namespace {

// Being noreturn, it can end a function that returns a value, as in varint and value, without a
// dummy return.
[[noreturn]] void malformed(const char* what) {
  throw FirestoreException(Code::DataLoss,
                           QStringLiteral("Malformed cached document: ") + QString::fromLatin1(what));
}

// Wire types 3 and 4, the group markers, are left out, so skip rejects them.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

QString fromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// The protobuf wire format: a tag (field number << 3 | wire type) then the field's payload.
class WireValueReader::Cursor {
 public:
  explicit Cursor(std::string_view bytes)
      : p_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(p_ + bytes.size()) {}

  bool atEnd() const { return p_ == end_; }

  // Seven bits per byte, lowest group first, with the top bit set while more follow: AC 02 gives
  // 44 + (2 << 7) = 300.
  uint64_t varint() {
    uint64_t out = 0;
    // The tenth byte has shift 63, so only its lowest bit fits in the result; if it still
    // announces another byte, the loop ends and the number is rejected.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_)
        malformed("truncated number");
      const uint8_t b = *p_++;
      out |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80))
        return out;
    }
    malformed("overlong number");
  }
  uint64_t fixed64() {
    if (end_ - p_ < 8)
      malformed("truncated number");
    uint64_t out = 0;
    // The wire order is little-endian. Starting from p_[7] and shifting up leaves p_[0] in the low
    // byte whatever the host's byte order.
    for (int i = 7; i >= 0; --i)
      out = (out << 8) | p_[i];
    p_ += 8;
    return out;
  }
  double float64() {
    const uint64_t bits = fixed64();
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }
  std::string_view bytes() {
    const uint64_t n = varint();
    // The length is compared with what remains before p_ moves, because p_ + n could overflow for
    // a huge n. The view returned points into the input, which must outlive it.
    if (n > static_cast<uint64_t>(end_ - p_))
      malformed("truncated field");
    const std::string_view out(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
    p_ += n;
    return out;
  }
  // The next field's number and wire type.
  std::pair<uint32_t, uint32_t> tag() {
    // A tag of 0x12 is 18: 18 >> 3 is field 2 and 18 & 7 is wire type 2, a length-prefixed
    // payload. The upper bound is 2^29 - 1, the largest field number protobuf allows.
    const uint64_t t = varint();
    if ((t >> 3) == 0 || (t >> 3) > 0x1FFFFFFF)
      malformed("bad field number");
    return {static_cast<uint32_t>(t >> 3), static_cast<uint32_t>(t & 7)};
  }
  // Skipping goes through the same bounds checks as reading, so an unknown field cannot move p_
  // past end_.
  void skip(uint32_t wireType) {
    switch (wireType) {
      case kVarint:
        varint();
        return;
      case kFixed64:
        fixed64();
        return;
      case kLength:
        bytes();
        return;
      case kFixed32:
        if (end_ - p_ < 4)
          malformed("truncated number");
        p_ += 4;
        return;
      default:
        malformed("unsupported wire type");
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

MapValue WireValueReader::documentFields(std::string_view bytes) const {
  return fields<true>(bytes, v1::Document::kFieldsFieldNumber, 0);
}

void WireValueReader::checkDocumentFields(std::string_view bytes) const {
  fields<false>(bytes, v1::Document::kFieldsFieldNumber, 0);
}

// The field number is a parameter because v1.Document and v1.MapValue each hold a map of this
// form. A field with the right number but another wire type is skipped like an unknown one.
template <bool kBuild>
MapValue WireValueReader::fields(std::string_view bytes, uint32_t fieldNumber, int depth) const {
  if (depth > kMaxDepth)
    malformed("nested too deeply");
  MapValue out;
  Cursor in(bytes);
  while (!in.atEnd()) {
    const auto [field, type] = in.tag();
    if (field == fieldNumber && type == kLength) {
      mapEntry<kBuild>(in.bytes(), out, depth);
    } else {
      in.skip(type);
    }
  }
  return out;
}

template <bool kBuild>
void WireValueReader::mapEntry(std::string_view bytes, MapValue& into, int depth) const {
  std::string_view key;
  std::string_view value;
  bool hasValue = false;
  Cursor in(bytes);  // a map entry: the key is field 1, the value field 2
  while (!in.atEnd()) {
    const auto [field, type] = in.tag();
    if (field == 1 && type == kLength) {
      key = in.bytes();
    } else if (field == 2 && type == kLength) {
      value = in.bytes();
      hasValue = true;
    } else {
      in.skip(type);
    }
  }
  // A parsed message would give this entry a Value with no member set, so it fails with the same
  // reason as one. A missing key is allowed and reads as the empty name.
  if (!hasValue)
    malformed("value without a type");
  if constexpr (kBuild) {
    // The local variable hides the member template of the same name, hence this->value.
    into.insert_or_assign(fieldName(key), this->value<kBuild>(value, depth + 1));
  } else {
    this->value<kBuild>(value, depth + 1);
  }
}

// A cache with one candidate slot per name, picked from the length and the first, middle and last
// byte: "ab" gives (262 + 3007 + 686 + 98) % 64 = 21. Names that collide replace each other, and
// the full comparison below keeps one from being returned for another.
QString WireValueReader::fieldName(std::string_view utf8) const {
  // An empty name has no first byte to hash, and long names are left out to bound what the cache
  // holds.
  if (utf8.empty() || utf8.size() > 64)
    return fromUtf8(utf8);
  const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(utf8[i])); };
  Name& slot = names_[(utf8.size() * 131 + byte(0) * 31 + byte(utf8.size() / 2) * 7 + byte(utf8.size() - 1)) %
                      names_.size()];
  if (slot.utf8 != utf8) {
    slot.utf8.assign(utf8);
    slot.text = fromUtf8(utf8);
  }
  return slot.text;
}

// Depth grows by two for a nested map and by one for a nested array: a top-level field's value is
// at 1, the values of a map in it at 3, the elements of an array in it at 2.
template <bool kBuild>
Value WireValueReader::value(std::string_view bytes, int depth) const {
  if (depth > kMaxDepth)
    malformed("nested too deeply");
  // The members of the value's oneof; as in a parsed message, the last one present counts.
  uint32_t member = 0;
  // Holds either a varint or the raw bits of a double; member tells which when the value is made.
  uint64_t number = 0;
  std::string_view payload;
  Cursor in(bytes);
  while (!in.atEnd()) {
    const auto [field, type] = in.tag();
    // In these cases continue means the payload was consumed. A break leads to the skip below,
    // which moves the cursor past an unknown field or a known one with an unexpected wire type.
    switch (field) {
      case v1::Value::kNullValueFieldNumber:
      case v1::Value::kBooleanValueFieldNumber:
      case v1::Value::kIntegerValueFieldNumber:
        if (type != kVarint)
          break;
        member = field;
        number = in.varint();
        continue;
      case v1::Value::kDoubleValueFieldNumber:
        if (type != kFixed64)
          break;
        member = field;
        number = in.fixed64();
        continue;
      case v1::Value::kTimestampValueFieldNumber:
      case v1::Value::kStringValueFieldNumber:
      case v1::Value::kBytesValueFieldNumber:
      case v1::Value::kReferenceValueFieldNumber:
      case v1::Value::kGeoPointValueFieldNumber:
      case v1::Value::kArrayValueFieldNumber:
      case v1::Value::kMapValueFieldNumber:
        if (type != kLength)
          break;
        member = field;
        payload = in.bytes();
        continue;
      default:
        break;
    }
    in.skip(type);
  }
  switch (member) {
    case v1::Value::kNullValueFieldNumber:
      return Value();
    case v1::Value::kBooleanValueFieldNumber:
      return Value(number != 0);
    case v1::Value::kIntegerValueFieldNumber:
      // Negative integers travel as 64-bit two's complement, so the cast turns a number of all
      // ones into -1.
      return Value(static_cast<long long>(static_cast<int64_t>(number)));
    case v1::Value::kDoubleValueFieldNumber: {
      double d;
      std::memcpy(&d, &number, sizeof d);
      return Value(d);
    }
    case v1::Value::kTimestampValueFieldNumber:
      return Value(timestamp(payload));
    // A check makes nothing that cannot fail.
    case v1::Value::kStringValueFieldNumber:
      if constexpr (!kBuild)
        return Value();
      return Value(fromUtf8(payload));
    case v1::Value::kBytesValueFieldNumber:
      if constexpr (!kBuild)
        return Value();
      return Value::bytes(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())));
    case v1::Value::kReferenceValueFieldNumber:
      // Done in a check too, since decoding the name can throw.
      return serializer_.decodeReference(std::string(payload));
    case v1::Value::kGeoPointValueFieldNumber:
      return Value(geoPoint(payload));
    case v1::Value::kArrayValueFieldNumber:
      return arrayValue<kBuild>(payload, depth + 1);
    case v1::Value::kMapValueFieldNumber: {
      MapValue map = fields<kBuild>(payload, v1::MapValue::kFieldsFieldNumber, depth + 1);
      if constexpr (!kBuild)
        return Value();
      return Value(std::move(map));
    }
    // member is still 0 when no known member was read, as with an empty payload.
    default:
      malformed("value without a type");
  }
}

template <bool kBuild>
Value WireValueReader::arrayValue(std::string_view bytes, int depth) const {
  ArrayValue out;
  Cursor in(bytes);
  while (!in.atEnd()) {
    const auto [field, type] = in.tag();
    if (field == v1::ArrayValue::kValuesFieldNumber && type == kLength) {
      // The elements are walked in a check as well, because a nested one may be malformed.
      Value element = value<kBuild>(in.bytes(), depth);
      if constexpr (kBuild)
        out.push_back(std::move(element));
    } else {
      in.skip(type);
    }
  }
  if constexpr (!kBuild)
    return Value();
  return Value(std::move(out));
}

Timestamp WireValueReader::timestamp(std::string_view bytes) {
  // proto3 leaves zero fields off the wire, so an absent part means 0.
  int64_t seconds = 0;
  int32_t nanos = 0;
  Cursor in(bytes);
  while (!in.atEnd()) {
    const auto [field, type] = in.tag();
    if (field == google::protobuf::Timestamp::kSecondsFieldNumber && type == kVarint) {
      seconds = static_cast<int64_t>(in.varint());
    } else if (field == google::protobuf::Timestamp::kNanosFieldNumber && type == kVarint) {
      // A negative int32 is sent sign-extended to 64 bits; the cast keeps the low 32, which
      // restores it.
      nanos = static_cast<int32_t>(in.varint());
    } else {
      in.skip(type);
    }
  }
  // The constructor's own exception is replaced so that a value out of range is reported as a
  // malformed document.
  try {
    return Timestamp(seconds, nanos);
  } catch (const FirestoreException&) {
    malformed("timestamp out of range");
  }
}

GeoPoint WireValueReader::geoPoint(std::string_view bytes) {
  double latitude = 0;
  double longitude = 0;
  Cursor in(bytes);
  while (!in.atEnd()) {
    const auto [field, type] = in.tag();
    if (field == google::type::LatLng::kLatitudeFieldNumber && type == kFixed64) {
      latitude = in.float64();
    } else if (field == google::type::LatLng::kLongitudeFieldNumber && type == kFixed64) {
      longitude = in.float64();
    } else {
      in.skip(type);
    }
  }
  try {
    return GeoPoint(latitude, longitude);
  } catch (const FirestoreException&) {
    malformed("geo point out of range");
  }
}

}  // namespace fb::firestore
