/*
 * Adapts the callback-based core transaction to coroutines and to the public reference and
 * snapshot types. Reads await a lookup, writes are parsed and handed to core_ at once, and
 * commit() or rollback() awaits the end. The coroutines use this object after they suspend, so it
 * must outlive their tasks.
 */
#include "platform/firebase/firestore/api/transaction.h"

#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/write_batch.h"
#include "platform/firebase/firestore/util/awaitable.h"

namespace fb::firestore {

// core_ is built from the member, as the parameter is already moved from; firestore_ must
// therefore be initialized first.
Transaction::Transaction(std::shared_ptr<Firestore> firestore)
    : firestore_(std::move(firestore)), core_(firestore_->datastore(), firestore_->serializer()) {}

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference& document) {
  using Result = std::pair<Status, std::vector<Document>>;
  // Copied before the first suspension, since the caller's reference may be gone when the lookup
  // answers.
  const DocumentKey key = document.key();
  CallbackAwaitable<Result> op1([this, key](auto resume) {
    core_.lookup({key}, [resume](const Status& s, std::vector<Document> docs) {
      resume({s, std::move(docs)});
    });
  });
  Result r = co_await op1;
  // A failed read throws, unlike commit(), which returns its status.
  if (!r.first.isOk())
    throw FirestoreException(r.first);
  // No document in the answer leads to a snapshot whose exists() is false, not to an error.
  std::optional<Document> doc;
  if (!r.second.empty())
    doc = r.second.front();
  co_return DocumentSnapshot(firestore_, key, doc, SnapshotMetadata(false, false));
}

Transaction& Transaction::set(const DocumentReference& document, const MapValue& data,
                              const SetOptions& options) {
  // Parsing comes first, so invalid data throws before core_ receives anything.
  core_.write(setMutation(firestore_->parser(), document.key(), data, options));
  return *this;
}

Transaction& Transaction::update(const DocumentReference& document, const MapValue& fields) {
  return update(document, dottedFields(fields));
}

Transaction& Transaction::update(const DocumentReference& document,
                                 const std::vector<std::pair<FieldPath, Value>>& fields) {
  core_.write(firestore_->parser().parseUpdate(document.key(), fields));
  return *this;
}

Transaction& Transaction::remove(const DocumentReference& document) {
  core_.write(Mutation::remove(document.key()));
  return *this;
}

QCoro::Task<Status> Transaction::commit() {
  CallbackAwaitable<Status> op2(
      [this](auto resume) { core_.commit([resume](const Status& s) { resume(s); }); });
  co_return co_await op2;
}

QCoro::Task<void> Transaction::rollback() {
  CallbackAwaitable<Status> op3(
      [this](auto resume) { core_.rollback([resume](const Status& s) { resume(s); }); });
  // The status is dropped, so a failed rollback is not reported to the caller.
  co_await op3;
}

}  // namespace fb::firestore
