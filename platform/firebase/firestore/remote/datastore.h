#pragma once

#include "platform/firebase/firestore/util/status.h"

#include "google/firestore/v1/firestore.pb.h"

#include <functional>
#include <memory>
#include <vector>

namespace fb::firestore {

namespace v1 = google::firestore::v1;

// Receives the events of one Listen stream, on the client's thread.
//
//   created --start()--> opening --(headers / first message)--> open --response*--> ... --> closed
//                           \__________________ onClose(status) _________________/
//
// onClose comes once, with Ok only when the server ended the stream cleanly; never after the stream object
// was destroyed or close() was called.
class ListenStreamCallback {
 public:
  virtual ~ListenStreamCallback() = default;
  virtual void onStreamOpen() = 0;
  virtual void onStreamResponse(const v1::ListenResponse& response) = 0;
  virtual void onStreamClose(const Status& status) = 0;
};

class ListenStream {
 public:
  virtual ~ListenStream() = default;  // closes without a callback
  virtual void start() = 0;
  // Writes are queued until the stream is open and go in order.
  virtual void write(const v1::ListenRequest& request) = 0;
};

// The transport seam of the client: the google.firestore.v1 calls it makes. Implemented over gRPC and by the
// in-memory server of the test library. Every callback runs on the client's thread, and none runs after the
// datastore was destroyed. The datastore adds the database routing and the signed-in user's credentials.
class Datastore {
 public:
  template <typename T>
  using Callback = std::function<void(const Status&, T)>;

  virtual ~Datastore() = default;

  virtual std::unique_ptr<ListenStream> createListenStream(ListenStreamCallback& callback) = 0;
  virtual void commit(const v1::CommitRequest& request, Callback<v1::CommitResponse> done) = 0;
  virtual void batchGetDocuments(const v1::BatchGetDocumentsRequest& request,
                                 Callback<std::vector<v1::BatchGetDocumentsResponse>> done) = 0;
  virtual void runQuery(const v1::RunQueryRequest& request,
                        Callback<std::vector<v1::RunQueryResponse>> done) = 0;
  virtual void beginTransaction(const v1::BeginTransactionRequest& request,
                                Callback<v1::BeginTransactionResponse> done) = 0;
  virtual void rollback(const v1::RollbackRequest& request, Callback<bool> done) = 0;
  // The user changed or signed in again: the next calls and streams use fresh credentials.
  virtual void invalidateCredentials() {}
};

}  // namespace fb::firestore
