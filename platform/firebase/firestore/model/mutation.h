#pragma once

#include "platform/firebase/firestore/model/document.h"

#include <optional>
#include <vector>

namespace fb::firestore {

// A server-side change of one field, applied after the write's data.
struct FieldTransform {
  enum class Kind { ServerTimestamp, Increment, ArrayUnion, ArrayRemove };
  FieldPath path;
  Kind kind = Kind::ServerTimestamp;
  Value operand;  // Increment: the number; ArrayUnion / ArrayRemove: the array of elements

  friend bool operator==(const FieldTransform&, const FieldTransform&) = default;
};

struct Precondition {
  enum class Kind { None, Exists, UpdateTime };
  Kind kind = Kind::None;
  bool exists = false;
  SnapshotVersion updateTime;

  static Precondition none() { return {}; }
  static Precondition mustExist(bool v) { return {Kind::Exists, v, {}}; }
  static Precondition updatedAt(SnapshotVersion t) { return {Kind::UpdateTime, false, t}; }
  bool isValidFor(const Document& doc) const;
  friend bool operator==(const Precondition&, const Precondition&) = default;
};

// The server's answer to one write of a commit.
struct MutationResult {
  SnapshotVersion version;  // the document's update time, or the commit time
  std::vector<Value> transformResults;
};

// One write to one document. Set replaces the data; Patch changes the fields in its mask (a field in the mask
// but not in the value is deleted); Delete removes the document.
class Mutation {
 public:
  enum class Type { Set, Patch, Delete };

  static Mutation set(DocumentKey key, MapValue value, std::vector<FieldTransform> transforms = {});
  static Mutation patch(DocumentKey key, MapValue value, std::vector<FieldPath> mask,
                        std::vector<FieldTransform> transforms, Precondition precondition);
  static Mutation remove(DocumentKey key, Precondition precondition = {});

  Type type() const { return type_; }
  const DocumentKey& key() const { return key_; }
  const MapValue& value() const { return value_; }
  const std::vector<FieldPath>& mask() const { return mask_; }
  const std::vector<FieldTransform>& transforms() const { return transforms_; }
  const Precondition& precondition() const { return precondition_; }
  Mutation withPrecondition(Precondition p) const {
    Mutation m = *this;
    m.precondition_ = p;
    return m;
  }

  // The latency-compensated view: pending server timestamps hold the local write time; a failed precondition
  // leaves the document as it is.
  void applyToLocalView(Document& doc, const Timestamp& localWriteTime) const;
  // The state once the server committed the write with this result.
  void applyToRemoteDocument(Document& doc, const MutationResult& result) const;

  friend bool operator==(const Mutation&, const Mutation&) = default;

 private:
  Type type_ = Type::Set;
  DocumentKey key_;
  MapValue value_;
  std::vector<FieldPath> mask_;
  std::vector<FieldTransform> transforms_;
  Precondition precondition_;
};

// The writes of one set/update/delete call or one batch, applied together, in the order they were made.
struct MutationBatch {
  int batchId = 0;
  Timestamp localWriteTime;
  std::vector<Mutation> mutations;

  void applyToLocalView(Document& doc) const;
  bool touches(const DocumentKey& key) const;
};

// The value a transform gives locally from the field's previous value.
Value applyTransformLocally(const FieldTransform& t, const Value* previous, const Timestamp& localWriteTime);

}  // namespace fb::firestore
