#pragma once

#include "platform/firebase/firestore/model/resource_path.h"
#include "platform/firebase/firestore/model/timestamp.h"
#include "platform/firebase/firestore/model/value.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fb::firestore {

// Turns fields kept in their stored form into values. Shared by the documents read from one cache, and
// called from whichever thread first reads one of them.
class FieldDecoder {
 public:
  virtual ~FieldDecoder() = default;
  // The bytes were checked when they were read, so this does not fail.
  virtual MapValue decode(std::string_view encoded) const = 0;
};

// One document as the client knows it: found with data, known to be missing, or unknown (a write was
// committed but the server's resulting state was not observed). The version is the server's update time
// (found) or read time (missing); zero for a document that only exists locally. A handle: copies share one
// state (results, views and snapshots copy every document they hold), and a change copies it first.
class Document {
 public:
  enum class State { Invalid, Found, Missing, Unknown };

  Document();
  static Document invalid(DocumentKey key) { return Document(std::move(key), State::Invalid, {}, {}); }
  static Document found(DocumentKey key, SnapshotVersion version, MapValue data) {
    return Document(std::move(key), State::Found, version, decodedData(std::move(data)));
  }
  // A found document whose fields stay encoded until they are first read: a large cached read hands out
  // thousands of documents that are mostly never looked into, or only a few fields of them.
  // The bytes are copied into the document's own block: one allocation per document.
  static Document foundEncoded(DocumentKey key, SnapshotVersion version, std::string_view encoded,
                               std::shared_ptr<const FieldDecoder> decoder);
  static Document missing(DocumentKey key, SnapshotVersion version) {
    return Document(std::move(key), State::Missing, version, {});
  }
  static Document unknown(DocumentKey key, SnapshotVersion version) {
    return Document(std::move(key), State::Unknown, version, {});
  }

  const DocumentKey& key() const { return impl_->key; }
  State state() const { return impl_->state; }
  bool isValid() const { return impl_->state != State::Invalid; }
  bool exists() const { return impl_->state == State::Found; }
  const SnapshotVersion& version() const { return impl_->version; }
  const MapValue& data() const;
  const Value* field(const FieldPath& path) const { return fieldOf(data(), path); }
  // The same state and fields, without decoding them when both hold the same stored bytes.
  bool sameData(const Document& other) const;

  bool hasLocalMutations() const { return impl_->hasLocalMutations; }
  bool hasCommittedMutations() const { return impl_->hasCommittedMutations; }
  // Pending for snapshot metadata: a local write not yet acknowledged, or acknowledged but not yet seen from
  // the server's listen stream.
  bool hasPendingWrites() const { return impl_->hasLocalMutations || impl_->hasCommittedMutations; }

  Document& setLocalMutations(bool v);
  Document& setCommittedMutations(bool v);
  void convertToFound(SnapshotVersion version, MapValue data);
  void convertToMissing(SnapshotVersion version);
  void convertToUnknown(SnapshotVersion version);

  // Same state, version, data and flags.
  friend bool operator==(const Document& a, const Document& b);

 private:
  // The fields, shared by every version of the document that did not change them: decoded, or encoded and
  // decoded once on first read.
  struct Data {
    mutable std::once_flag decodeOnce;
    mutable MapValue fields;
    std::string_view encoded;                     // bytes kept in the same block as this
    std::shared_ptr<const FieldDecoder> decoder;  // null: the fields are decoded
  };
  struct Impl {
    DocumentKey key;
    State state = State::Invalid;
    SnapshotVersion version;
    std::shared_ptr<const Data> data;  // null: no fields; owning nothing: the fields share the state's block
    bool hasLocalMutations = false;
    bool hasCommittedMutations = false;
  };
  static std::shared_ptr<const Data> decodedData(MapValue fields);

  Document(DocumentKey key, State state, SnapshotVersion version, std::shared_ptr<const Data> data);
  // The state to change, no longer shared with any copy.
  Impl& mutate();

  std::shared_ptr<Impl> impl_;  // never null; shared copies are never changed
};

}  // namespace fb::firestore
