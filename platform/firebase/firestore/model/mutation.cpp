/*
 * Works out what a write does to a document, once as a local guess and once from the server's
 * result. Both routes build new fields from the document's current ones, apply the transforms on
 * top, then convert the document and set its two mutation flags. The local route computes
 * transform values itself and does nothing when the precondition fails; the remote route takes the
 * values the server returned. A batch runs its writes in order on one document, so a later write
 * sees what an earlier one left.
 */
#include "platform/firebase/firestore/model/mutation.h"

#include <limits>

namespace fb::firestore {

bool Precondition::isValidFor(const Document& doc) const {
  switch (kind) {
    case Kind::None:
      return true;
    case Kind::Exists:
      return exists == doc.exists();
    case Kind::UpdateTime:
      // A missing document also carries a version, its read time, so equal versions alone are not
      // enough.
      return doc.exists() && doc.version() == updateTime;
  }
  return true;
}

Mutation Mutation::set(DocumentKey key, MapValue value, std::vector<FieldTransform> transforms) {
  Mutation m;
  m.type_ = Type::Set;
  m.key_ = std::move(key);
  m.value_ = std::move(value);
  m.transforms_ = std::move(transforms);
  return m;
}

Mutation Mutation::patch(DocumentKey key, MapValue value, std::vector<FieldPath> mask,
                         std::vector<FieldTransform> transforms, Precondition precondition) {
  Mutation m;
  m.type_ = Type::Patch;
  m.key_ = std::move(key);
  m.value_ = std::move(value);
  m.mask_ = std::move(mask);
  m.transforms_ = std::move(transforms);
  m.precondition_ = precondition;
  return m;
}

Mutation Mutation::remove(DocumentKey key, Precondition precondition) {
  Mutation m;
  m.type_ = Type::Delete;
  m.key_ = std::move(key);
  m.precondition_ = precondition;
  return m;
}

namespace {

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  // A sum can overflow only when both operands have the same sign, so the sign of b tells which
  // limit was passed: the maximum plus 1 stays at the maximum.
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

MapValue patchedData(const Mutation& m, const MapValue& base) {
  // Only paths in the mask are touched. With base {a:0, b:2, c:3}, value {a:1} and mask a, b, the
  // result is {a:1, c:3}: b is deleted because the value lacks it.
  MapValue data = base;
  for (const FieldPath& path : m.mask()) {
    if (const Value* v = fieldOf(m.value(), path)) {
      setFieldOf(data, path, *v);
    } else {
      deleteFieldOf(data, path);
    }
  }
  return data;
}

}  // namespace

Value applyTransformLocally(const FieldTransform& t, const Value* previous, const Timestamp& localWriteTime) {
  switch (t.kind) {
    case FieldTransform::Kind::ServerTimestamp:
      return Value::pendingServerTimestamp(localWriteTime,
                                           previous ? std::optional<Value>(*previous) : std::nullopt);
    case FieldTransform::Kind::Increment: {
      // A missing or non-numeric field counts as zero, so the result is the operand itself, with
      // its own type.
      if (!previous || !previous->isNumber())
        return t.operand;
      if (previous->type() == Value::Type::Integer && t.operand.type() == Value::Type::Integer) {
        return Value(saturatingAdd(previous->toInteger(), t.operand.toInteger()));
      }
      // Reached when at least one side is not an integer; the sum is then floating point, as in 1
      // + 0.5 = 1.5.
      return Value(previous->toNumber() + t.operand.toNumber());
    }
    case FieldTransform::Kind::ArrayUnion: {
      ArrayValue out;
      if (previous && previous->type() == Value::Type::Array)
        out = previous->toArray();
      for (const Value& e : t.operand.toArray()) {
        // The test is against the growing result, so an element repeated in the operand is added
        // once: [1, 2] with [2, 3, 3] gives [1, 2, 3]. Repeats already in the field stay.
        if (!arrayContains(out, e))
          out.push_back(e);
      }
      return Value(std::move(out));
    }
    case FieldTransform::Kind::ArrayRemove: {
      // Removes each occurrence of a matching element. A field that is absent or not an array
      // becomes an empty array.
      ArrayValue out;
      if (previous && previous->type() == Value::Type::Array) {
        for (const Value& e : previous->toArray()) {
          if (!arrayContains(t.operand.toArray(), e))
            out.push_back(e);
        }
      }
      return Value(std::move(out));
    }
  }
  return {};
}

void Mutation::applyToLocalView(Document& doc, const Timestamp& localWriteTime) const {
  if (!precondition_.isValidFor(doc))
    return;
  switch (type_) {
    case Type::Delete:
      doc.convertToMissing({});
      doc.setLocalMutations(true);
      return;
    case Type::Set:
    case Type::Patch: {
      // A copy of the fields from before this write. Transforms read from it rather than from
      // data, so they do not see the values this write sets.
      const MapValue previous = doc.exists() ? doc.data() : MapValue{};
      MapValue data = type_ == Type::Set ? value_ : patchedData(*this, previous);
      for (const FieldTransform& t : transforms_) {
        setFieldOf(data, t.path, applyTransformLocally(t, fieldOf(previous, t.path), localWriteTime));
      }
      // An existing document keeps its version, so a later write in the batch with an UpdateTime
      // precondition can still match it.
      doc.convertToFound(doc.exists() ? doc.version() : SnapshotVersion{}, std::move(data));
      doc.setLocalMutations(true);
      return;
    }
  }
}

void Mutation::applyToRemoteDocument(Document& doc, const MutationResult& result) const {
  switch (type_) {
    case Type::Delete:
      doc.convertToMissing(result.version);
      doc.setCommittedMutations(true);
      doc.setLocalMutations(false);
      return;
    case Type::Set:
    case Type::Patch: {
      // For example, the cache holds the document as missing while the patch required it to exist.
      // Patching an empty base would then present a partial document as complete.
      if (type_ == Type::Patch && !precondition_.isValidFor(doc) &&
          precondition_.kind != Precondition::Kind::None) {
        // The server applied it, so the document exists, but we never saw the fields the patch left alone.
        doc.convertToUnknown(result.version);
        doc.setCommittedMutations(true);
        doc.setLocalMutations(false);
        return;
      }
      MapValue data =
          type_ == Type::Set ? value_ : patchedData(*this, doc.exists() ? doc.data() : MapValue{});
      for (size_t i = 0; i < transforms_.size(); ++i) {
        // Results pair with transforms by position; a transform without a result leaves its field
        // as the write's data made it.
        if (i < result.transformResults.size())
          setFieldOf(data, transforms_[i].path, result.transformResults[i]);
      }
      doc.convertToFound(result.version, std::move(data));
      // The conversion keeps the flags, so both are set here. The write moves from local to
      // committed, and hasPendingWrites() stays true.
      doc.setCommittedMutations(true);
      doc.setLocalMutations(false);
      return;
    }
  }
}

void MutationBatch::applyToLocalView(Document& doc) const {
  for (const Mutation& m : mutations) {
    if (m.key() == doc.key())
      m.applyToLocalView(doc, localWriteTime);
  }
}

bool MutationBatch::touches(const DocumentKey& key) const {
  for (const Mutation& m : mutations) {
    if (m.key() == key)
      return true;
  }
  return false;
}

}  // namespace fb::firestore
