#pragma once

#include "platform/firebase/firestore/api/references.h"
#include "platform/firebase/firestore/core/transaction.h"

#include <memory>

namespace fb::firestore {

// The handle a runTransaction function reads and writes through. Reads go to the server inside the
// transaction and must all come before the first write.
class Transaction {
 public:
  explicit Transaction(std::shared_ptr<Firestore> firestore);

  QCoro::Task<DocumentSnapshot> get(const DocumentReference& document);
  Transaction& set(const DocumentReference& document, const MapValue& data, const SetOptions& options = {});
  Transaction& update(const DocumentReference& document, const MapValue& fields);
  Transaction& update(const DocumentReference& document,
                      const std::vector<std::pair<FieldPath, Value>>& fields);
  Transaction& remove(const DocumentReference& document);

  // Used by Firestore::runTransaction.
  QCoro::Task<Status> commit();
  QCoro::Task<void> rollback();

 private:
  std::shared_ptr<Firestore> firestore_;
  core::Transaction core_;
};

}  // namespace fb::firestore
