#pragma once

#include "platform/firebase/firestore/remote/datastore.h"

#include <QString>

#include <memory>

namespace fb::firestore {

class CredentialsProvider;
struct DatabaseId;

// The datastore over gRPC. gRPC runs the calls on its own threads; every result is posted back to the thread
// that made this object, and dropped when the object is gone by then. Each call and stream first asks the
// credentials provider for the ID token (forcing a refresh after invalidateCredentials) and sends it as a
// bearer token. gRPC itself is loaded with the first call (see grpc_channel.h); a call fails as unavailable
// when it cannot be.
class GrpcDatastore final : public Datastore {
 public:
  GrpcDatastore(const DatabaseId& database, const QString& host, bool ssl, CredentialsProvider& credentials);
  ~GrpcDatastore() override;

  std::unique_ptr<ListenStream> createListenStream(ListenStreamCallback& callback) override;
  void commit(const v1::CommitRequest& request, Callback<v1::CommitResponse> done) override;
  void batchGetDocuments(const v1::BatchGetDocumentsRequest& request,
                         Callback<std::vector<v1::BatchGetDocumentsResponse>> done) override;
  void runQuery(const v1::RunQueryRequest& request,
                Callback<std::vector<v1::RunQueryResponse>> done) override;
  void beginTransaction(const v1::BeginTransactionRequest& request,
                        Callback<v1::BeginTransactionResponse> done) override;
  void rollback(const v1::RollbackRequest& request, Callback<bool> done) override;
  void invalidateCredentials() override { forceRefresh_ = true; }

  struct Relay;
  struct Shared;

 private:
  // Runs then(status, token) on this thread once the token is known.
  void withToken(std::function<void(const Status&, const QString&)> then);

  std::shared_ptr<Shared> shared_;
  CredentialsProvider& credentials_;
  bool forceRefresh_ = false;
};

}  // namespace fb::firestore
