#pragma once

#include "platform/firebase/firestore/model/mutation.h"

#include <utility>
#include <vector>

namespace fb::firestore {

// The write-time markers to put into data for set and update.
namespace FieldValue {
Value serverTimestamp();
Value deleteField();
Value increment(long long by);
Value increment(double by);
Value arrayUnion(ArrayValue elements);
Value arrayRemove(ArrayValue elements);
}  // namespace FieldValue

// Turns data handed to set/update into writes, refusing (invalid-argument, with the field named) what the
// backend cannot store: markers inside arrays, arrays directly inside arrays, empty field names, pending
// values, references to another database, a delete marker outside merge and update.
class UserDataParser {
 public:
  explicit UserDataParser(DatabaseId database) : database_(std::move(database)) {}

  Mutation parseSet(const DocumentKey& key, const MapValue& data) const;
  // Merge: the given fields only (all leaf fields of the data when mergeFields is empty).
  Mutation parseMerge(const DocumentKey& key, const MapValue& data,
                      const std::vector<FieldPath>& mergeFields = {}) const;
  Mutation parseUpdate(const DocumentKey& key, const std::vector<std::pair<FieldPath, Value>>& fields) const;
  // A value for a filter or a cursor: no markers.
  Value parseQueryValue(const Value& value, bool allowArrays) const;

 private:
  enum class Context { Set, Merge, Update, Argument };
  // Copies the value without markers, collecting transforms and deleted fields; returns false when the value
  // was a marker that leaves no data behind.
  bool parse(const Value& value, const FieldPath* path, Context context, bool insideArray,
             std::vector<FieldTransform>& transforms, std::vector<FieldPath>& deletes, Value& out) const;
  MapValue parseMap(const MapValue& map, const FieldPath* path, Context context,
                    std::vector<FieldTransform>& transforms, std::vector<FieldPath>& deletes) const;

  DatabaseId database_;
};

}  // namespace fb::firestore
