#pragma once

#include "platform/firebase/firestore/model/resource_path.h"
#include "platform/firebase/firestore/model/timestamp.h"
#include "platform/firebase/firestore/model/value.h"

namespace fb::firestore {

// One document as the client knows it: found with data, known to be missing, or unknown (a write was
// committed but the server's resulting state was not observed). The version is the server's update time
// (found) or read time (missing); zero for a document that only exists locally.
class Document {
 public:
  enum class State { Invalid, Found, Missing, Unknown };

  Document() = default;
  static Document invalid(DocumentKey key) { return Document(std::move(key), State::Invalid, {}, {}); }
  static Document found(DocumentKey key, SnapshotVersion version, MapValue data) {
    return Document(std::move(key), State::Found, version, std::move(data));
  }
  static Document missing(DocumentKey key, SnapshotVersion version) {
    return Document(std::move(key), State::Missing, version, {});
  }
  static Document unknown(DocumentKey key, SnapshotVersion version) {
    return Document(std::move(key), State::Unknown, version, {});
  }

  const DocumentKey& key() const { return key_; }
  State state() const { return state_; }
  bool isValid() const { return state_ != State::Invalid; }
  bool exists() const { return state_ == State::Found; }
  const SnapshotVersion& version() const { return version_; }
  const MapValue& data() const { return data_.toMap(); }
  const Value* field(const FieldPath& path) const { return fieldOf(data_.toMap(), path); }

  bool hasLocalMutations() const { return hasLocalMutations_; }
  bool hasCommittedMutations() const { return hasCommittedMutations_; }
  // Pending for snapshot metadata: a local write not yet acknowledged, or acknowledged but not yet seen from
  // the server's listen stream.
  bool hasPendingWrites() const { return hasLocalMutations_ || hasCommittedMutations_; }

  Document& setLocalMutations(bool v) {
    hasLocalMutations_ = v;
    return *this;
  }
  Document& setCommittedMutations(bool v) {
    hasCommittedMutations_ = v;
    return *this;
  }
  void convertToFound(SnapshotVersion version, MapValue data);
  void convertToMissing(SnapshotVersion version);
  void convertToUnknown(SnapshotVersion version);

  // Same state, version, data and flags.
  friend bool operator==(const Document&, const Document&) = default;

 private:
  Document(DocumentKey key, State state, SnapshotVersion version, MapValue data)
      : key_(std::move(key)), state_(state), version_(version), data_(std::move(data)) {}

  DocumentKey key_;
  State state_ = State::Invalid;
  SnapshotVersion version_;
  Value data_ = Value(MapValue{});  // a map value: copies of a document share their fields
  bool hasLocalMutations_ = false;
  bool hasCommittedMutations_ = false;
};

}  // namespace fb::firestore
