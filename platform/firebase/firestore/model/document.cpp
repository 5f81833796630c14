#include "platform/firebase/firestore/model/document.h"

#include <cstring>
#include <new>

namespace fb::firestore {

namespace {

// Lets allocate_shared make its block with `extra` bytes after it, and says where they start. Only
// allocate() looks at `tail`; the copy kept in the block for deallocate() never does.
template <typename T>
struct TailAllocator {
  using value_type = T;
  size_t extra = 0;
  char** tail = nullptr;
  TailAllocator(size_t extraBytes, char** tailOut) : extra(extraBytes), tail(tailOut) {}
  template <typename U>
  TailAllocator(const TailAllocator<U>& other) : extra(other.extra), tail(other.tail) {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    char* block = static_cast<char*>(::operator new(bytes + extra));
    *tail = block + bytes;
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p); }
  template <typename U>
  bool operator==(const TailAllocator<U>&) const {
    return true;
  }
};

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

Document Document::foundEncoded(DocumentKey key, SnapshotVersion version, std::string_view encoded,
                                std::shared_ptr<const FieldDecoder> decoder) {
  // A cached read makes thousands of these: the state, its fields and their bytes share one allocation.
  struct Both {
    Impl impl;
    Data data;
  };
  char* bytes = nullptr;
  auto both = std::allocate_shared<Both>(TailAllocator<Both>(encoded.size(), &bytes));
  if (!encoded.empty())
    std::memcpy(bytes, encoded.data(), encoded.size());
  both->data.encoded = std::string_view(bytes, encoded.size());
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
