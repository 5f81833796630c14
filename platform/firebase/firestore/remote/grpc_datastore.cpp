/*
 * Runs Firestore calls over one gRPC channel and brings their results back to the client's thread.
 * An operation first fetches a token, then opens the shared channel if needed, starts a call and
 * writes serialized messages to it. gRPC's threads parse the answers and post them through the
 * relay, which queues them on a QObject. One-shot calls answer once, at the end; the listen stream
 * passes messages on as they come. The relay is cut before the channel is torn down, so calls that
 * end late reach no callback.
 */
#include "platform/firebase/firestore/remote/grpc_datastore.h"

#include "platform/base/liveness.h"
#include "platform/firebase/firestore/api/credentials.h"
#include "platform/firebase/firestore/model/resource_path.h"
#include "platform/firebase/firestore/remote/grpc_channel.h"

#include <google/protobuf/empty.pb.h>

#include <QObject>

#include <mutex>
#include <stdexcept>

namespace fb::firestore {

// Where the gRPC threads hand results to the client's thread: the object queued results are posted to, null
// once the datastore is gone (queued results are dropped with it).
struct GrpcDatastore::Relay {
  std::mutex mutex;
  QObject* target = nullptr;

  void post(std::function<void()> fn) {
    // Held across the post, so the destructor cannot delete the target between the null test and
    // its use. The call is queued, so `fn` itself runs later, outside the lock.
    std::lock_guard lock(mutex);
    if (target)
      QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  }
};

// The channel, opened on the first call (which loads the transport module), and what every call carries.
// Client thread only.
struct GrpcDatastore::Shared {
  std::string target;
  bool ssl = false;
  std::string databaseName;
  std::shared_ptr<Relay> relay = std::make_shared<Relay>();
  std::unique_ptr<GrpcChannel> channel;
  // Set by the datastore's destructor. Streams and pending token callbacks share this struct and
  // can outlive the datastore; without the flag a late open() would create a new channel.
  bool closed = false;

  // The channel, or null with `failure` set when the transport cannot be loaded or the datastore is gone.
  GrpcChannel* open(Status& failure) {
    if (closed) {
      failure = Status(Code::Cancelled, QStringLiteral("The datastore is gone"));
      return nullptr;
    }
    if (!channel) {
      try {
        // A failed load leaves `channel` null, so the next call tries again.
        channel = openGrpcChannel(target, ssl);
      } catch (const std::exception& e) {
        failure = Status(Code::Unavailable, QString::fromUtf8(e.what()));
        return nullptr;
      }
    }
    return channel.get();
  }
};

namespace {

constexpr char kListen[] = "/google.firestore.v1.Firestore/Listen";
constexpr char kCommit[] = "/google.firestore.v1.Firestore/Commit";
constexpr char kBeginTransaction[] = "/google.firestore.v1.Firestore/BeginTransaction";
constexpr char kRollback[] = "/google.firestore.v1.Firestore/Rollback";
constexpr char kBatchGetDocuments[] = "/google.firestore.v1.Firestore/BatchGetDocuments";
constexpr char kRunQuery[] = "/google.firestore.v1.Firestore/RunQuery";

Status toStatus(int code, const std::string& message) {
  if (code == 0)
    return Status::ok();
  return Status(codeFromNumber(code), QString::fromStdString(message));
}

Status unparsable() {
  return Status(Code::Internal, QStringLiteral("A response of the server could not be parsed"));
}

// For database "d" and token "t" the metadata is "d", "database=d" and "Bearer t"; an empty token
// sends no authorization entry at all. A deadline of nullopt sets no time limit.
GrpcCallOptions callOptions(const char* method, const std::string& database, const QString& token,
                            std::optional<std::chrono::milliseconds> deadline) {
  GrpcCallOptions options{.method = method, .metadata = {}, .deadline = deadline};
  options.metadata.emplace_back("google-cloud-resource-prefix", database);
  options.metadata.emplace_back("x-goog-request-params", "database=" + database);
  if (!token.isEmpty())
    options.metadata.emplace_back("authorization", "Bearer " + token.toStdString());
  return options;
}

// The responses of a unary or server-streaming call, handed to `done` on the client's thread at the end.
template <typename Response>
class CollectedResponses final : public GrpcCallEvents {
 public:
  using Done = std::function<void(const Status&, std::vector<Response>)>;
  CollectedResponses(std::shared_ptr<GrpcDatastore::Relay> relay, Done done)
      : relay_(std::move(relay)), done_(std::move(done)) {}

  // Runs on a gRPC thread. A message that does not parse is noted and the rest are still
  // collected: with the second of three broken, `responses_` holds two, and onDone turns an OK
  // status into Internal. An error of the call itself is kept.
  void onRead(std::string message) override {
    Response response;
    if (!response.ParseFromString(message)) {
      unparsable_ = true;
      return;
    }
    responses_.push_back(std::move(response));
  }

  void onDone(int code, std::string message) override {
    Status status = toStatus(code, message);
    if (status.isOk() && unparsable_)
      status = unparsable();
    relay_->post([done = std::move(done_), status, responses = std::move(responses_)]() mutable {
      done(status, std::move(responses));
    });
  }

 private:
  std::shared_ptr<GrpcDatastore::Relay> relay_;
  Done done_;
  std::vector<Response> responses_;
  bool unparsable_ = false;
};

// Sends `request` as the call's one message and collects the responses.
template <typename Response>
void collect(GrpcDatastore::Shared& shared, const char* method, const google::protobuf::Message& request,
             const QString& token, typename CollectedResponses<Response>::Done done) {
  // Client thread only, since it touches Shared. When the channel cannot be opened, `done` runs
  // right here, before collect returns, and not through the relay.
  Status failure;
  GrpcChannel* channel = shared.open(failure);
  if (!channel)
    return done(failure, {});
  auto events = std::make_shared<CollectedResponses<Response>>(shared.relay, std::move(done));
  // The 60 seconds start here, after the token has arrived. Dropping the handle on return does not
  // cancel the call, which owns itself until gRPC reports it done.
  std::shared_ptr<GrpcCall> call =
      channel->start(callOptions(method, shared.databaseName, token, std::chrono::seconds(60)), events);
  call->write(request.SerializeAsString(), true);
}

// A unary call: exactly one response when it succeeds.
template <typename Response>
void unary(GrpcDatastore::Shared& shared, const char* method, const google::protobuf::Message& request,
           const QString& token, std::function<void(const Status&, Response)> done) {
  collect<Response>(shared, method, request, token,
                    [done = std::move(done)](const Status& status, std::vector<Response> responses) {
                      if (!status.isOk())
                        return done(status, Response());
                      // An OK status with no response, or with two, becomes Internal, so `front()`
                      // is reached with exactly one element.
                      if (responses.size() != 1)
                        return done(unparsable(), Response());
                      done(status, std::move(responses.front()));
                    });
}

// The client-thread end of a Listen stream: the callback, null once the stream object is gone or closed.
struct ListenSink {
  ListenStreamCallback* callback = nullptr;

  void close(const Status& status) {
    // Cleared before the call, so that a second close (onDone after a parse failure) does nothing.
    // The callback may destroy the stream, so nothing here touches the sink afterwards.
    if (auto* cb = callback) {
      callback = nullptr;
      cb->onStreamClose(status);
    }
  }
};

class ListenEvents final : public GrpcCallEvents {
 public:
  ListenEvents(std::shared_ptr<GrpcDatastore::Relay> relay, std::shared_ptr<ListenSink> sink)
      : relay_(std::move(relay)), sink_(std::move(sink)) {}

  // Parses on a gRPC thread but leaves the sink's callback to the posted functions, as it belongs
  // to the client's thread. The functions share the sink, so they can run after the stream object
  // is gone and then find a null callback.
  void onRead(std::string message) override {
    if (unparsable_)
      return;
    v1::ListenResponse response;
    if (!response.ParseFromString(message)) {
      // The stream is of no further use: close it now; its owner ends the call.
      unparsable_ = true;
      relay_->post([sink = sink_] { sink->close(unparsable()); });
      return;
    }
    relay_->post([sink = sink_, response = std::move(response)] {
      if (sink->callback)
        sink->callback->onStreamResponse(response);
    });
  }

  void onDone(int code, std::string message) override {
    // A listen stream has no successful end: even an OK status reaches the owner as Unavailable.
    Status status = toStatus(code, message);
    if (status.isOk())
      status = Status(Code::Unavailable, QStringLiteral("The listen stream ended"));
    relay_->post([sink = sink_, status] { sink->close(status); });
  }

 private:
  std::shared_ptr<GrpcDatastore::Relay> relay_;
  std::shared_ptr<ListenSink> sink_;
  bool unparsable_ = false;
};

class GrpcListenStream final : public ListenStream {
 public:
  GrpcListenStream(std::shared_ptr<GrpcDatastore::Shared> shared,
                   std::function<void(std::function<void(const Status&, const QString&)>)> withToken,
                   ListenStreamCallback& callback)
      : shared_(std::move(shared)), withToken_(std::move(withToken)), sink_(std::make_shared<ListenSink>()) {
    sink_->callback = &callback;
  }
  ~GrpcListenStream() override {
    // The callback goes first, so results already queued find no receiver. Cancelling makes gRPC
    // end the call later, and that onDone closes a sink without a callback.
    sink_->callback = nullptr;
    lifetime_.end();
    if (call_)
      call_->cancel();
  }

  void start() override {
    // `live` guards `this`, as the stream may be destroyed while the token is fetched. Start a
    // stream only while its datastore exists: the token function holds a plain pointer to it.
    withToken_([this, live = lifetime_.liveness()](const Status& status, const QString& token) {
      if (!live)
        return;
      if (!status.isOk())
        return sink_->close(status);
      Status failure;
      GrpcChannel* channel = shared_->open(failure);
      if (!channel)
        return sink_->close(failure);
      call_ = channel->start(callOptions(kListen, shared_->databaseName, token, std::nullopt),
                             std::make_shared<ListenEvents>(shared_->relay, sink_));
      // Requests written before the call existed go out first, in their order; onStreamOpen
      // follows because the owner writes more from within it.
      for (const auto& request : queued_)
        call_->write(request.SerializeAsString(), false);
      queued_.clear();
      if (auto* cb = sink_->callback)
        cb->onStreamOpen();
    });
  }

  void write(const v1::ListenRequest& request) override {
    if (call_) {
      call_->write(request.SerializeAsString(), false);
    } else {
      queued_.push_back(request);
    }
  }

 private:
  std::shared_ptr<GrpcDatastore::Shared> shared_;
  std::function<void(std::function<void(const Status&, const QString&)>)> withToken_;
  std::shared_ptr<ListenSink> sink_;
  std::shared_ptr<GrpcCall> call_;
  std::vector<v1::ListenRequest> queued_;
  base::Lifetime lifetime_;  // last, so that it ends first
};

QCoro::Task<void> fetchToken(CredentialsProvider* credentials, bool force,
                             std::weak_ptr<GrpcDatastore::Shared> shared,
                             std::function<void(const Status&, const QString&)> then) {
  Status status;
  QString token;
  try {
    token = co_await credentials->token(force);
  } catch (const fb::Exception& e) {
    status = Status(Code::Unavailable, QStringLiteral("No ID token: ") + e.code());
  } catch (const std::exception&) {
    status = Status(Code::Unavailable, QStringLiteral("No ID token"));
  }
  // The callbacks of commit and the other operations hold Shared strongly, so the lock can succeed
  // after the datastore is gone; `closed` is what tells. `then` is dropped uncalled in that case,
  // so the caller gets no answer.
  auto s = shared.lock();
  if (!s || s->closed)
    co_return;
  then(status, token);
}

}  // namespace

GrpcDatastore::GrpcDatastore(const DatabaseId& database, const QString& host, bool ssl,
                             CredentialsProvider& credentials)
    : shared_(std::make_shared<Shared>()), credentials_(credentials) {
  shared_->target = host.toStdString();
  shared_->ssl = ssl;
  shared_->databaseName = database.name().toStdString();
  shared_->relay->target = new QObject();
}

GrpcDatastore::~GrpcDatastore() {
  // Swapped out under the lock but deleted outside it, since deletion also destroys the queued
  // functions and all they captured.
  QObject* target;
  {
    std::lock_guard lock(shared_->relay->mutex);
    target = shared_->relay->target;
    shared_->relay->target = nullptr;
  }
  delete target;  // drops every result still queued for it
  // Calls still running end now; their results go nowhere.
  shared_->closed = true;
  // The channel's destructor cancels the running calls and waits up to five seconds for them.
  // Their onDone still posts to the relay, which must have lost its target by now.
  shared_->channel.reset();
}

void GrpcDatastore::withToken(std::function<void(const Status&, const QString&)> then) {
  // One invalidation forces one refresh: of two commits made after it, the first fetches with
  // force, the second without.
  const bool force = forceRefresh_;
  forceRefresh_ = false;
  fetchToken(&credentials_, force, shared_, std::move(then));
}

std::unique_ptr<ListenStream> GrpcDatastore::createListenStream(ListenStreamCallback& callback) {
  return std::make_unique<GrpcListenStream>(
      shared_, [this](auto then) { withToken(std::move(then)); }, callback);
}

void GrpcDatastore::commit(const v1::CommitRequest& request, Callback<v1::CommitResponse> done) {
  // The request is copied because the caller's reference may be gone when the token arrives.
  // `mutable` lets `done` be moved on to the call.
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        unary<v1::CommitResponse>(*shared, kCommit, request, token, std::move(done));
      });
}

void GrpcDatastore::beginTransaction(const v1::BeginTransactionRequest& request,
                                     Callback<v1::BeginTransactionResponse> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        unary<v1::BeginTransactionResponse>(*shared, kBeginTransaction, request, token, std::move(done));
      });
}

void GrpcDatastore::rollback(const v1::RollbackRequest& request, Callback<bool> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, false);
        // The Empty response carries nothing, so the result comes from the status: true exactly
        // when the rollback succeeded.
        unary<google::protobuf::Empty>(
            *shared, kRollback, request, token,
            [done = std::move(done)](const Status& s, google::protobuf::Empty) { done(s, s.isOk()); });
      });
}

void GrpcDatastore::batchGetDocuments(const v1::BatchGetDocumentsRequest& request,
                                      Callback<std::vector<v1::BatchGetDocumentsResponse>> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        collect<v1::BatchGetDocumentsResponse>(*shared, kBatchGetDocuments, request, token, std::move(done));
      });
}

void GrpcDatastore::runQuery(const v1::RunQueryRequest& request,
                             Callback<std::vector<v1::RunQueryResponse>> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        // Any number of responses is valid, none included. When the query fails partway, `done`
        // gets the error together with the responses collected until then.
        collect<v1::RunQueryResponse>(*shared, kRunQuery, request, token, std::move(done));
      });
}

}  // namespace fb::firestore
