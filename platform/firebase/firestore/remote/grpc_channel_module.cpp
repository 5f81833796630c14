// The gRPC transport module, firestore_grpc.so: GrpcChannel over gRPC's generic stub, serialized messages in
// and out. Loaded at run time by openGrpcChannel; it exports its entry point only.

#include "platform/firebase/firestore/remote/grpc_channel.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace fb::firestore {

namespace {

grpc::ByteBuffer toBuffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

std::string toBytes(const grpc::ByteBuffer& buffer) {
  std::string bytes;
  std::vector<grpc::Slice> slices;
  if (!buffer.Dump(&slices).ok())
    return bytes;
  bytes.reserve(buffer.Length());
  for (const grpc::Slice& slice : slices)
    bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  return bytes;
}

class Reactor;

// What a call's handle shares with the call: the reactor while it runs, null once it is done. Recursive:
// cancelling a call may finish it on the cancelling thread.
struct Link {
  std::recursive_mutex mutex;
  Reactor* reactor = nullptr;
};

class Channel;

// One call. Owns itself from Channel::start until gRPC reports it done; the channel deletes it then.
class Reactor final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  Reactor(Channel& channel, std::shared_ptr<Link> link, std::string method,
          std::shared_ptr<GrpcCallEvents> events)
      : method(std::move(method)), channel_(channel), link_(std::move(link)), events_(std::move(events)) {}

  const std::string method;
  grpc::ClientContext ctx;

  void begin() {
    AddHold();  // released when the read loop ends, so that OnDone follows the last read
    StartRead(&response_);
    StartCall();
  }

  void write(std::string message, bool last) {
    std::lock_guard lock(mutex_);
    if (finished_ || halfClosed_)
      return;
    halfClosed_ = last;
    writes_.push_back({toBuffer(message), last});
    if (!writing_)
      startNextWrite();
  }

  void OnWriteDone(bool ok) override {
    std::lock_guard lock(mutex_);
    writes_.pop_front();
    if (!ok || finished_) {
      // The call is failing; OnDone tells how.
      writes_.clear();
      writing_ = false;
      return;
    }
    if (!writes_.empty()) {
      startNextWrite();
    } else {
      writing_ = false;
    }
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      // Once the hold is gone gRPC may end the call at any moment, and it destroys the stream before it tells
      // OnDone: a write started from another thread after this point would use a destroyed stream. A write
      // that got in first has started its operation, which keeps the call until it is done.
      {
        std::lock_guard lock(mutex_);
        finished_ = true;
      }
      RemoveHold();
      return;
    }
    events_->onRead(toBytes(response_));
    response_.Clear();
    StartRead(&response_);
  }

  void OnDone(const grpc::Status& status) override;

 private:
  struct Write {
    grpc::ByteBuffer buffer;
    bool last;
  };

  void startNextWrite() {
    writing_ = true;
    Write& next = writes_.front();
    if (next.last) {
      StartWriteLast(&next.buffer, grpc::WriteOptions());
    } else {
      StartWrite(&next.buffer);
    }
  }

  Channel& channel_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<GrpcCallEvents> events_;
  grpc::ByteBuffer response_;
  std::mutex mutex_;
  std::deque<Write> writes_;
  bool writing_ = false;
  bool halfClosed_ = false;
  bool finished_ = false;
};

class Handle final : public GrpcCall {
 public:
  explicit Handle(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  void write(std::string message, bool last) override {
    std::lock_guard lock(link_->mutex);
    if (link_->reactor)
      link_->reactor->write(std::move(message), last);
  }

  void cancel() override {
    std::lock_guard lock(link_->mutex);
    if (link_->reactor)
      link_->reactor->ctx.TryCancel();
  }

 private:
  std::shared_ptr<Link> link_;
};

// The channel and the calls in flight. Calls refer to it by reference: its destructor cancels every call and
// waits until the last one has finished with it.
class Channel final : public GrpcChannel {
 public:
  Channel(const std::string& target, bool ssl) : stub_(makeChannel(target, ssl)) {}

  ~Channel() override {
    std::unique_lock lock(callsMutex_);
    for (Reactor* call : std::set(calls_))
      call->ctx.TryCancel();
    idle_.wait_for(lock, std::chrono::seconds(5), [this] { return calls_.empty(); });
  }

  std::shared_ptr<GrpcCall> start(const GrpcCallOptions& options,
                                  std::shared_ptr<GrpcCallEvents> events) override {
    auto link = std::make_shared<Link>();
    auto* call = new Reactor(*this, link, options.method, std::move(events));
    for (const auto& [key, value] : options.metadata)
      call->ctx.AddMetadata(key, value);
    if (options.deadline)
      call->ctx.set_deadline(std::chrono::system_clock::now() + *options.deadline);
    {
      std::lock_guard lock(callsMutex_);
      calls_.insert(call);
    }
    std::lock_guard lock(link->mutex);
    link->reactor = call;
    stub_.PrepareBidiStreamingCall(&call->ctx, call->method, grpc::StubOptions(), call);
    call->begin();
    return std::make_shared<Handle>(link);
  }

  // The call's last use of the channel: frees it while no one can cancel it.
  void finished(Reactor* call) {
    std::lock_guard lock(callsMutex_);
    calls_.erase(call);
    delete call;
    if (calls_.empty())
      idle_.notify_all();
  }

 private:
  static std::shared_ptr<grpc::Channel> makeChannel(const std::string& target, bool ssl) {
    auto credentials =
        ssl ? grpc::SslCredentials(grpc::SslCredentialsOptions()) : grpc::InsecureChannelCredentials();
    grpc::ChannelArguments args;
    // Pings find a connection that died silently (a laptop that slept). gRPC servers, the emulator's
    // included, allow one ping per 5 minutes by default and close the connection with "too_many_pings" when
    // pinged more often, so stay above that.
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 6 * 60 * 1000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
    return grpc::CreateCustomChannel(target, credentials, args);
  }

  grpc::GenericStub stub_;
  // Recursive: cancelling a call may finish it on the cancelling thread.
  std::recursive_mutex callsMutex_;
  std::condition_variable_any idle_;
  std::set<Reactor*> calls_;
};

void Reactor::OnDone(const grpc::Status& status) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  {
    std::lock_guard lock(link_->mutex);
    link_->reactor = nullptr;
  }
  events_->onDone(static_cast<int>(status.error_code()), status.error_message());
  events_.reset();
  channel_.finished(this);
}

}  // namespace

}  // namespace fb::firestore

extern "C" __attribute__((visibility("default"))) fb::firestore::GrpcChannel* fb_firestore_open_grpc_channel(
    const char* target, bool ssl) {
  return new fb::firestore::Channel(target, ssl);
}
