#include "platform/firebase/firestore/model/document.h"

namespace fb::firestore {

namespace {

const MapValue& noFields() {
  static const MapValue kNone;
  return kNone;
}

}  // namespace

Document::Document() {
  // Documents are made empty and filled in in many places: they share one state until changed.
  static const std::shared_ptr<Impl> kEmpty = std::make_shared<Impl>();
  impl_ = kEmpty;
}

Document::Document(DocumentKey key, State state, SnapshotVersion version, std::shared_ptr<const Data> data)
    : impl_(std::make_shared<Impl>(Impl{std::move(key), state, version, std::move(data)})) {}

std::shared_ptr<const Document::Data> Document::decodedData(MapValue fields) {
  if (fields.empty())
    return nullptr;
  auto data = std::make_shared<Data>();
  data->fields = std::move(fields);
  return data;
}

Document Document::foundEncoded(DocumentKey key, SnapshotVersion version, std::string encoded,
                                std::shared_ptr<const FieldDecoder> decoder) {
  // A cached read makes thousands of these: the state and its fields share one allocation.
  struct Both {
    Impl impl;
    Data data;
  };
  auto both = std::make_shared<Both>();
  both->data.encoded = std::move(encoded);
  both->data.decoder = std::move(decoder);
  // The fields are not owned through the state they sit beside (that would keep the block alive for ever);
  // a copy of the state made by mutate() owns them through the block.
  both->impl = Impl{std::move(key), State::Found, version,
                    std::shared_ptr<const Data>(std::shared_ptr<const Data>(), &both->data)};
  Document out;
  out.impl_ = std::shared_ptr<Impl>(both, &both->impl);
  return out;
}

Document::Impl& Document::mutate() {
  if (impl_.use_count() != 1) {
    auto copy = std::make_shared<Impl>(*impl_);
    if (copy->data && copy->data.use_count() == 0)
      copy->data = std::shared_ptr<const Data>(impl_, impl_->data.get());  // fields beside the state
    impl_ = std::move(copy);
  }
  return *impl_;
}

const MapValue& Document::data() const {
  const Data* d = impl_->data.get();
  if (!d)
    return noFields();
  if (d->decoder)
    std::call_once(d->decodeOnce, [d] { d->fields = d->decoder->decode(d->encoded); });
  return d->fields;
}

bool Document::sameData(const Document& other) const {
  if (state() != other.state())
    return false;
  const Data* a = impl_->data.get();
  const Data* b = other.impl_->data.get();
  if (a == b)
    return true;
  if (a && b && a->decoder && a->decoder == b->decoder && a->encoded == b->encoded)
    return true;
  return data() == other.data();
}

bool operator==(const Document& a, const Document& b) {
  if (a.impl_ == b.impl_)
    return true;
  return a.key() == b.key() && a.version() == b.version() && a.hasLocalMutations() == b.hasLocalMutations() &&
         a.hasCommittedMutations() == b.hasCommittedMutations() && a.sameData(b);
}

Document& Document::setLocalMutations(bool v) {
  if (impl_->hasLocalMutations != v)
    mutate().hasLocalMutations = v;
  return *this;
}

Document& Document::setCommittedMutations(bool v) {
  if (impl_->hasCommittedMutations != v)
    mutate().hasCommittedMutations = v;
  return *this;
}

void Document::convertToFound(SnapshotVersion version, MapValue data) {
  Impl& m = mutate();
  m.state = State::Found;
  m.version = version;
  m.data = decodedData(std::move(data));
}

void Document::convertToMissing(SnapshotVersion version) {
  Impl& m = mutate();
  m.state = State::Missing;
  m.version = version;
  m.data = nullptr;
}

void Document::convertToUnknown(SnapshotVersion version) {
  Impl& m = mutate();
  m.state = State::Unknown;
  m.version = version;
  m.data = nullptr;
}

}  // namespace fb::firestore
