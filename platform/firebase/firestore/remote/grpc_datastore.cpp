#include "platform/firebase/firestore/remote/grpc_datastore.h"

#include "platform/base/liveness.h"
#include "platform/firebase/firestore/api/credentials.h"
#include "platform/firebase/firestore/model/resource_path.h"

#include "google/firestore/v1/firestore.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace fb::firestore {

// What the gRPC threads share with the client's thread: the stub, the object queued results are posted to,
// and the calls in flight. Calls refer to it by plain pointer: the datastore's destructor cancels every call
// and waits until the last one has finished with it, so no gRPC thread touches the channel, the stub or a
// call's context once the datastore is gone.
struct GrpcDatastore::Shared {
  std::unique_ptr<v1::Firestore::Stub> stub;
  std::string databaseName;
  std::mutex mutex;
  QObject* relay = nullptr;  // null once the datastore is gone

  // Recursive: cancelling a call may finish it on the cancelling thread.
  std::recursive_mutex callsMutex;
  std::condition_variable_any idle;
  std::set<grpc::ClientContext*> calls;

  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    if (relay)
      QMetaObject::invokeMethod(relay, std::move(fn), Qt::QueuedConnection);
  }

  void started(grpc::ClientContext* ctx) {
    std::lock_guard lock(callsMutex);
    calls.insert(ctx);
  }
  // The call's last use of this object: `destroy` frees the call with its context while no one can cancel it.
  template <typename Destroy>
  void finished(grpc::ClientContext* ctx, Destroy destroy) {
    std::lock_guard lock(callsMutex);
    destroy();
    calls.erase(ctx);
    if (calls.empty())
      idle.notify_all();
  }
  void cancelAllAndWait(std::chrono::milliseconds limit) {
    std::unique_lock lock(callsMutex);
    for (grpc::ClientContext* ctx : std::set(calls))
      ctx->TryCancel();
    idle.wait_for(lock, limit, [this] { return calls.empty(); });
  }
};

namespace {

Status toStatus(const grpc::Status& s) {
  if (s.ok())
    return Status::ok();
  return Status(codeFromNumber(static_cast<int>(s.error_code())), QString::fromStdString(s.error_message()));
}

void prepare(grpc::ClientContext& ctx, const std::string& database, const QString& token) {
  ctx.AddMetadata("google-cloud-resource-prefix", database);
  ctx.AddMetadata("x-goog-request-params", "database=" + database);
  if (!token.isEmpty())
    ctx.AddMetadata("authorization", "Bearer " + token.toStdString());
}

template <typename Request, typename Response>
class StreamingRead final : public grpc::ClientReadReactor<Response> {
 public:
  using Done = std::function<void(const Status&, std::vector<Response>)>;
  StreamingRead(GrpcDatastore::Shared* shared, Request req, Done done)
      : request(std::move(req)), shared_(shared), done_(std::move(done)) {}
  grpc::ClientContext ctx;
  Request request;
  void begin() {
    shared_->started(&ctx);
    this->StartRead(&current_);
    this->StartCall();
  }
  void OnReadDone(bool ok) override {
    if (!ok)
      return;
    responses_.push_back(std::move(current_));
    current_.Clear();
    this->StartRead(&current_);
  }
  void OnDone(const grpc::Status& s) override {
    shared_->post([done = std::move(done_), st = toStatus(s), r = std::move(responses_)]() mutable {
      done(st, std::move(r));
    });
    shared_->finished(&ctx, [this] { delete this; });
  }

 private:
  GrpcDatastore::Shared* shared_;
  Done done_;
  Response current_;
  std::vector<Response> responses_;
};

// One Listen call. Owns itself from begin() until gRPC reports it done.
class ListenReactor final : public grpc::ClientBidiReactor<v1::ListenRequest, v1::ListenResponse> {
 public:
  struct Sink {
    ListenStreamCallback* callback = nullptr;  // client thread only; null once the stream object is gone
    std::recursive_mutex mutex;                // guards done against the reactor's deletion
    bool done = false;
  };
  ListenReactor(GrpcDatastore::Shared* shared, std::shared_ptr<Sink> sink)
      : shared_(shared), sink_(std::move(sink)) {}
  grpc::ClientContext ctx;

  void begin() {
    shared_->started(&ctx);
    AddHold();  // released when the read loop ends
    StartRead(&response_);
    StartCall();
  }
  void write(const v1::ListenRequest& request) {
    std::lock_guard lock(mutex_);
    if (finished_)
      return;
    writes_.push_back(request);
    if (!writing_) {
      writing_ = true;
      StartWrite(&writes_.front());
    }
  }
  void OnWriteDone(bool ok) override {
    std::lock_guard lock(mutex_);
    writes_.pop_front();
    if (!ok) {
      writing_ = false;
      return;
    }
    if (!writes_.empty()) {
      StartWrite(&writes_.front());
    } else {
      writing_ = false;
    }
  }
  void OnReadDone(bool ok) override {
    if (!ok) {
      RemoveHold();
      return;
    }
    shared_->post([sink = sink_, r = response_] {
      if (sink->callback)
        sink->callback->onStreamResponse(r);
    });
    response_.Clear();
    StartRead(&response_);
  }
  void OnDone(const grpc::Status& s) override {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(sink_->mutex);
      sink_->done = true;
    }
    Status st = toStatus(s);
    if (st.isOk())
      st = Status(Code::Unavailable, QStringLiteral("The listen stream ended"));
    shared_->post([sink = sink_, st] {
      if (auto* cb = sink->callback) {
        sink->callback = nullptr;
        cb->onStreamClose(st);
      }
    });
    shared_->finished(&ctx, [this] { delete this; });
  }

 private:
  GrpcDatastore::Shared* shared_;
  std::shared_ptr<Sink> sink_;
  v1::ListenResponse response_;
  std::mutex mutex_;
  std::deque<v1::ListenRequest> writes_;
  bool writing_ = false;
  bool finished_ = false;
};

class GrpcListenStream final : public ListenStream {
 public:
  GrpcListenStream(std::shared_ptr<GrpcDatastore::Shared> shared,
                   std::function<void(std::function<void(const Status&, const QString&)>)> withToken,
                   ListenStreamCallback& callback)
      : shared_(std::move(shared)),
        withToken_(std::move(withToken)),
        sink_(std::make_shared<ListenReactor::Sink>()) {
    sink_->callback = &callback;
  }
  ~GrpcListenStream() override {
    sink_->callback = nullptr;
    lifetime_.end();
    std::lock_guard<std::recursive_mutex> lock(sink_->mutex);
    if (reactor_ && !sink_->done)
      reactor_->ctx.TryCancel();  // the reactor deletes itself once gRPC is done
  }

  void start() override {
    withToken_([this, live = lifetime_.liveness()](const Status& status, const QString& token) {
      if (!live)
        return;
      if (!status.isOk()) {
        if (auto* cb = sink_->callback) {
          sink_->callback = nullptr;
          cb->onStreamClose(status);
        }
        return;
      }
      reactor_ = new ListenReactor(shared_.get(), sink_);
      prepare(reactor_->ctx, shared_->databaseName, token);
      shared_->stub->async()->Listen(&reactor_->ctx, reactor_);
      {
        std::lock_guard<std::recursive_mutex> lock(sink_->mutex);
        for (const auto& r : queued_)
          reactor_->write(r);
        queued_.clear();
        reactor_->begin();
      }
      if (auto* cb = sink_->callback)
        cb->onStreamOpen();
    });
  }

  void write(const v1::ListenRequest& request) override {
    if (reactor_) {
      std::lock_guard<std::recursive_mutex> lock(sink_->mutex);
      if (!sink_->done)
        reactor_->write(request);
    } else {
      queued_.push_back(request);
    }
  }

 private:
  std::shared_ptr<GrpcDatastore::Shared> shared_;
  std::function<void(std::function<void(const Status&, const QString&)>)> withToken_;
  std::shared_ptr<ListenReactor::Sink> sink_;
  ListenReactor* reactor_ = nullptr;  // valid while sink_->callback is set or until cancelled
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
  auto s = shared.lock();
  if (!s || !s->relay)
    co_return;
  then(status, token);
}

}  // namespace

GrpcDatastore::GrpcDatastore(const DatabaseId& database, const QString& host, bool ssl,
                             CredentialsProvider& credentials)
    : shared_(std::make_shared<Shared>()), credentials_(credentials) {
  auto channelCredentials =
      ssl ? grpc::SslCredentials(grpc::SslCredentialsOptions()) : grpc::InsecureChannelCredentials();
  grpc::ChannelArguments args;
  // Pings find a connection that died silently (a laptop that slept). gRPC servers, the emulator's included,
  // allow one ping per 5 minutes by default and close the connection with "too_many_pings" when pinged more
  // often, so stay above that.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 6 * 60 * 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
  auto channel = grpc::CreateCustomChannel(host.toStdString(), channelCredentials, args);
  shared_->stub = v1::Firestore::NewStub(channel);
  shared_->databaseName = database.name().toStdString();
  shared_->relay = new QObject();
}

GrpcDatastore::~GrpcDatastore() {
  QObject* relay;
  {
    std::lock_guard lock(shared_->mutex);
    relay = shared_->relay;
    shared_->relay = nullptr;
  }
  delete relay;  // drops every result still queued for it
  // Calls still running end now; their results go nowhere.
  shared_->cancelAllAndWait(std::chrono::seconds(5));
}

void GrpcDatastore::withToken(std::function<void(const Status&, const QString&)> then) {
  const bool force = forceRefresh_;
  forceRefresh_ = false;
  fetchToken(&credentials_, force, shared_, std::move(then));
}

std::unique_ptr<ListenStream> GrpcDatastore::createListenStream(ListenStreamCallback& callback) {
  return std::make_unique<GrpcListenStream>(
      shared_, [this](auto then) { withToken(std::move(then)); }, callback);
}

namespace {

template <typename Request, typename Response, typename Method>
void unary(GrpcDatastore::Shared* shared, const Request& request, const QString& token, Method method,
           Datastore::Callback<Response> done) {
  struct Call {
    grpc::ClientContext ctx;
    Request request;
    Response response;
  };
  auto* call = new Call;  // deleted by its completion, before the call lets go of `shared`
  call->request = request;
  prepare(call->ctx, shared->databaseName, token);
  call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  shared->started(&call->ctx);
  method(shared->stub->async(), &call->ctx, &call->request, &call->response,
         [shared, call, done = std::move(done)](grpc::Status s) mutable {
           shared->post([response = std::move(call->response), done = std::move(done),
                         st = toStatus(s)]() mutable { done(st, std::move(response)); });
           shared->finished(&call->ctx, [call] { delete call; });
         });
}

}  // namespace

void GrpcDatastore::commit(const v1::CommitRequest& request, Callback<v1::CommitResponse> done) {
  withToken([shared = shared_, request, done = std::move(done)](const Status& st,
                                                                const QString& token) mutable {
    if (!st.isOk())
      return done(st, {});
    unary<v1::CommitRequest, v1::CommitResponse>(
        shared.get(), request, token,
        [](auto* a, auto* ctx, auto* req, auto* resp, auto cb) { a->Commit(ctx, req, resp, std::move(cb)); },
        std::move(done));
  });
}

void GrpcDatastore::beginTransaction(const v1::BeginTransactionRequest& request,
                                     Callback<v1::BeginTransactionResponse> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        unary<v1::BeginTransactionRequest, v1::BeginTransactionResponse>(
            shared.get(), request, token,
            [](auto* a, auto* ctx, auto* req, auto* resp, auto cb) {
              a->BeginTransaction(ctx, req, resp, std::move(cb));
            },
            std::move(done));
      });
}

void GrpcDatastore::rollback(const v1::RollbackRequest& request, Callback<bool> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, false);
        unary<v1::RollbackRequest, google::protobuf::Empty>(
            shared.get(), request, token,
            [](auto* a, auto* ctx, auto* req, auto* resp, auto cb) {
              a->Rollback(ctx, req, resp, std::move(cb));
            },
            [done = std::move(done)](const Status& s, google::protobuf::Empty) { done(s, s.isOk()); });
      });
}

void GrpcDatastore::batchGetDocuments(const v1::BatchGetDocumentsRequest& request,
                                      Callback<std::vector<v1::BatchGetDocumentsResponse>> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        auto* reactor = new StreamingRead<v1::BatchGetDocumentsRequest, v1::BatchGetDocumentsResponse>(
            shared.get(), std::move(request), std::move(done));
        prepare(reactor->ctx, shared->databaseName, token);
        reactor->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        shared->stub->async()->BatchGetDocuments(&reactor->ctx, &reactor->request, reactor);
        reactor->begin();
      });
}

void GrpcDatastore::runQuery(const v1::RunQueryRequest& request,
                             Callback<std::vector<v1::RunQueryResponse>> done) {
  withToken(
      [shared = shared_, request, done = std::move(done)](const Status& st, const QString& token) mutable {
        if (!st.isOk())
          return done(st, {});
        auto* reactor = new StreamingRead<v1::RunQueryRequest, v1::RunQueryResponse>(
            shared.get(), std::move(request), std::move(done));
        prepare(reactor->ctx, shared->databaseName, token);
        reactor->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        shared->stub->async()->RunQuery(&reactor->ctx, &reactor->request, reactor);
        reactor->begin();
      });
}

}  // namespace fb::firestore
