#include "platform/firebase/firestore/model/document.h"

namespace fb::firestore {

void Document::convertToFound(SnapshotVersion version, MapValue data) {
  state_ = State::Found;
  version_ = version;
  data_ = Value(std::move(data));
}

void Document::convertToMissing(SnapshotVersion version) {
  state_ = State::Missing;
  version_ = version;
  data_ = Value(MapValue{});
}

void Document::convertToUnknown(SnapshotVersion version) {
  state_ = State::Unknown;
  version_ = version;
  data_ = Value(MapValue{});
}

}  // namespace fb::firestore
