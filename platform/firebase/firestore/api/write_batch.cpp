/*
 * Collects set, update and remove calls as mutations and hands them to Firestore in one write.
 * Each call first checks that the batch is open and the document belongs to the same instance,
 * then lets the parser build the mutation. Once commit has started, the batch accepts no further
 * calls.
 */
#include "platform/firebase/firestore/api/write_batch.h"

#include "platform/firebase/firestore/api/firestore.h"

namespace fb::firestore {

// Keys are split at dots, so "a.b" addresses field b inside map a.
std::vector<std::pair<FieldPath, Value>> dottedFields(const MapValue& fields) {
  std::vector<std::pair<FieldPath, Value>> out;
  for (const auto& [k, v] : fields)
    out.emplace_back(FieldPath::fromDotted(k), v);
  return out;
}

Mutation setMutation(const UserDataParser& parser, const DocumentKey& key, const MapValue& data,
                     const SetOptions& options) {
  // mergeFields counts only when merge is set; otherwise it is ignored.
  if (options.merge)
    return parser.parseMerge(key, data, options.mergeFields);
  return parser.parseSet(key, data);
}

void WriteBatch::checkOpen(const DocumentReference& document) const {
  if (committed_)
    throwInvalidArgument(QStringLiteral("This write batch was already committed"));
  // Compares addresses, so an equal database opened through another Firestore object is refused
  // too.
  if (&document.firestore() != firestore_.get()) {
    throwInvalidArgument(QStringLiteral("The document belongs to another database instance"));
  }
}

WriteBatch& WriteBatch::set(const DocumentReference& document, const MapValue& data,
                            const SetOptions& options) {
  checkOpen(document);
  // The parser runs before the append, so data it refuses leaves the batch unchanged.
  mutations_.push_back(setMutation(firestore_->parser(), document.key(), data, options));
  return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const MapValue& fields) {
  return update(document, dottedFields(fields));
}

WriteBatch& WriteBatch::update(const DocumentReference& document,
                               const std::vector<std::pair<FieldPath, Value>>& fields) {
  checkOpen(document);
  mutations_.push_back(firestore_->parser().parseUpdate(document.key(), fields));
  return *this;
}

WriteBatch& WriteBatch::remove(const DocumentReference& document) {
  checkOpen(document);
  mutations_.push_back(Mutation::remove(document.key()));
  return *this;
}

QCoro::Task<void> WriteBatch::commit() {
  if (committed_)
    throwInvalidArgument(QStringLiteral("This write batch was already committed"));
  // Set before the write is awaited, so a second commit is refused while the first is running and
  // also after it failed.
  committed_ = true;
  if (mutations_.empty())
    co_return;
  co_await firestore_->write(std::move(mutations_));
}

}  // namespace fb::firestore
