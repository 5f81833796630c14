/*
 * Runs one server transaction: lookup opens it on first use and reads under its id, write only
 * collects mutations, and commit or rollback ends it. id_ ties the calls together and is empty
 * until the server has answered begin. The callbacks of begin and lookup use this object, so it
 * must outlive them.
 */
#include "platform/firebase/firestore/core/transaction.h"

namespace fb::firestore::core {

void Transaction::begin(std::function<void(const Status&)> then) {
  // Once an id exists, then runs at once, so a second lookup shares the first one's transaction.
  if (!id_.empty())
    return then(Status::ok());
  v1::BeginTransactionRequest request;
  request.set_database(serializer_.database().name().toStdString());
  request.mutable_options()->mutable_read_write();
  datastore_.beginTransaction(
      request, [this, then = std::move(then)](const Status& s, v1::BeginTransactionResponse r) {
        if (s.isOk())
          id_ = r.transaction();
        then(s);
      });
}

void Transaction::lookup(const std::vector<DocumentKey>& keys, LookupCallback done) {
  if (!writes_.empty()) {
    return done(Status(Code::InvalidArgument,
                       QStringLiteral("A transaction must do all its reads before its writes")),
                {});
  }
  begin([this, keys, done = std::move(done)](const Status& s) {
    if (!s.isOk())
      return done(s, {});
    v1::BatchGetDocumentsRequest request;
    request.set_database(serializer_.database().name().toStdString());
    request.set_transaction(id_);
    for (const DocumentKey& k : keys)
      request.add_documents(serializer_.encodeKey(k).toStdString());
    datastore_.batchGetDocuments(
        request, [this, keys, done](const Status& st, std::vector<v1::BatchGetDocumentsResponse> r) {
          if (!st.isOk())
            return done(st, {});
          // Responses need not come in the order asked, so they are indexed by key. Asking for a,
          // b, a fills three slots, with a twice; a key with no response becomes a missing
          // document.
          std::map<DocumentKey, Document> byKey;
          try {
            for (const auto& response : r) {
              Document d = serializer_.decodeBatchGetResponse(response);
              byKey.insert_or_assign(d.key(), std::move(d));
            }
          } catch (const FirestoreException& e) {
            return done(e.status(), {});
          }
          std::vector<Document> out;
          for (const DocumentKey& k : keys) {
            auto it = byKey.find(k);
            out.push_back(it == byKey.end() ? Document::missing(k, {}) : it->second);
          }
          done(Status::ok(), std::move(out));
        });
  });
}

void Transaction::write(Mutation mutation) {
  writes_.push_back(std::move(mutation));
}

void Transaction::commit(StatusCallback done) {
  // Set before the request goes out; from here on rollback sends nothing.
  committed_ = true;
  v1::CommitRequest request;
  request.set_database(serializer_.database().name().toStdString());
  if (!id_.empty())
    request.set_transaction(id_);
  for (const Mutation& m : writes_)
    *request.add_writes() = serializer_.encodeMutation(m);
  // With nothing read and nothing to write no request is needed. With an id but no writes the
  // commit is still sent, to end the transaction on the server.
  if (id_.empty() && writes_.empty())
    return done(Status::ok());
  datastore_.commit(request, [done = std::move(done)](const Status& s, v1::CommitResponse) { done(s); });
}

void Transaction::rollback(StatusCallback done) {
  if (id_.empty() || committed_)
    return done(Status::ok());
  v1::RollbackRequest request;
  request.set_database(serializer_.database().name().toStdString());
  request.set_transaction(id_);
  // Cleared once copied into the request, so a second rollback reports Ok without another request.
  id_.clear();
  datastore_.rollback(request, [done = std::move(done)](const Status& s, bool) { done(s); });
}

}  // namespace fb::firestore::core
