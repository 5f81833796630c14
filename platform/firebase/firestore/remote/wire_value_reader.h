#pragma once

#include "platform/firebase/firestore/model/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fb::firestore {

class Serializer;

// Reads document fields straight from the bytes of a serialized google.firestore.v1.Document, without
// building the protobuf message and its map first: the local cache decodes every document of a cached read
// this way. Gives what parsing the message and Serializer::decodeFields give (a repeated map key or oneof
// member: the last one wins; unknown fields are skipped). Malformed bytes, a value without a type or nesting
// deeper than kMaxDepth throw FirestoreException (data-loss). One reader per thread: it keeps the field
// names it saw.
class WireValueReader {
 public:
  static constexpr int kMaxDepth = 100;

  explicit WireValueReader(const Serializer& serializer) : serializer_(serializer) {}

  // The fields of a v1.Document message (its name and times are skipped).
  MapValue documentFields(std::string_view bytes) const;
  // Walks the same bytes as documentFields and throws what it would throw, without building any value:
  // bytes that pass are decoded later without failing.
  void checkDocumentFields(std::string_view bytes) const;

 private:
  class Cursor;

  // kBuild false: only the walk and its checks; the values returned are empty.
  template <bool kBuild>
  MapValue fields(std::string_view bytes, uint32_t fieldNumber, int depth) const;
  template <bool kBuild>
  void mapEntry(std::string_view bytes, MapValue& into, int depth) const;
  template <bool kBuild>
  Value value(std::string_view bytes, int depth) const;
  template <bool kBuild>
  Value arrayValue(std::string_view bytes, int depth) const;
  static Timestamp timestamp(std::string_view bytes);
  static GeoPoint geoPoint(std::string_view bytes);
  // The documents of one collection name the same fields: a name seen lately is shared, not decoded again.
  QString fieldName(std::string_view utf8) const;

  struct Name {
    std::string utf8;
    QString text;
  };
  const Serializer& serializer_;
  mutable std::array<Name, 64> names_;
};

}  // namespace fb::firestore
