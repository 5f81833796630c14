#pragma once

#include "platform/firebase/firestore/api/references.h"
#include "platform/firebase/firestore/api/user_data.h"

#include <memory>

namespace fb::firestore {

// Writes applied together: all shown locally at once, all or none accepted by the server.
class WriteBatch {
 public:
  explicit WriteBatch(std::shared_ptr<Firestore> firestore) : firestore_(std::move(firestore)) {}

  WriteBatch& set(const DocumentReference& document, const MapValue& data, const SetOptions& options = {});
  WriteBatch& update(const DocumentReference& document, const MapValue& fields);
  WriteBatch& update(const DocumentReference& document,
                     const std::vector<std::pair<FieldPath, Value>>& fields);
  WriteBatch& remove(const DocumentReference& document);
  int size() const { return static_cast<int>(mutations_.size()); }

  // Completes when the server acknowledged the batch. A batch may be committed once.
  QCoro::Task<void> commit();

 private:
  void checkOpen(const DocumentReference& document) const;
  std::shared_ptr<Firestore> firestore_;
  std::vector<Mutation> mutations_;
  bool committed_ = false;
};

// The update fields of a map keyed by dotted paths.
std::vector<std::pair<FieldPath, Value>> dottedFields(const MapValue& fields);
// The write set makes: plain, merged, or merged on some fields.
Mutation setMutation(const UserDataParser& parser, const DocumentKey& key, const MapValue& data,
                     const SetOptions& options);

}  // namespace fb::firestore
