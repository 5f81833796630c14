#pragma once

#include "platform/firebase/firestore/model/mutation.h"
#include "platform/firebase/firestore/remote/datastore.h"
#include "platform/firebase/firestore/remote/serializer.h"

#include <functional>
#include <map>
#include <vector>

namespace fb::firestore::core {

// One attempt of a read-write transaction on the server: begun at the first read (BeginTransaction), reads
// through it (BatchGetDocuments), writes buffered and sent with the commit. Reads after a write are refused,
// since the backend would see them out of order. The client's thread only.
class Transaction {
 public:
  using LookupCallback = std::function<void(const Status&, std::vector<Document>)>;
  using StatusCallback = std::function<void(const Status&)>;

  Transaction(Datastore& datastore, const Serializer& serializer)
      : datastore_(datastore), serializer_(serializer) {}

  void lookup(const std::vector<DocumentKey>& keys, LookupCallback done);
  void write(Mutation mutation);
  void commit(StatusCallback done);
  void rollback(StatusCallback done);

  bool hasWrites() const { return !writes_.empty(); }

 private:
  void begin(std::function<void(const Status&)> then);

  Datastore& datastore_;
  const Serializer& serializer_;
  std::string id_;
  std::vector<Mutation> writes_;
  bool committed_ = false;
};

}  // namespace fb::firestore::core
