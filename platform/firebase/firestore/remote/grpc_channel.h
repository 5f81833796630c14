#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fb::firestore {

// The seam between the client and the gRPC library. gRPC and what it brings (absl, re2, c-ares, upb) are some
// fifty shared libraries that cost start-up time to load and link, so they sit behind their own module,
// "firestore_grpc.so", loaded on the first remote call (openGrpcChannel). The seam carries serialized
// messages only: the module knows method names and bytes, nothing of the API's messages.

// The events of one call. They run on gRPC's threads, one at a time and in order: the responses, then onDone
// exactly once, after which the call lets go of this object.
class GrpcCallEvents {
 public:
  virtual ~GrpcCallEvents() = default;
  virtual void onRead(std::string message) = 0;
  // `code` is the gRPC status code (0 is OK).
  virtual void onDone(int code, std::string message) = 0;
};

// One call in flight. Any thread; every method is a no-op once the call is done.
class GrpcCall {
 public:
  virtual ~GrpcCall() = default;  // does not cancel
  // Messages go in order; `last` half-closes the call after this one.
  virtual void write(std::string message, bool last) = 0;
  // Ends the call; onDone follows with CANCELLED unless it came already (possibly on this thread, before
  // cancel returns).
  virtual void cancel() = 0;
};

struct GrpcCallOptions {
  std::string method;  // "/package.Service/Method"
  std::vector<std::pair<std::string, std::string>> metadata;
  std::optional<std::chrono::milliseconds> deadline;
};

// A channel to one server. Destroying it cancels every call still running and waits (a few seconds at most)
// until their last events have run.
class GrpcChannel {
 public:
  virtual ~GrpcChannel() = default;
  // Starts a call (a bidirectional stream on the wire: a unary or server-streaming method is a stream with
  // one write marked last). The call holds `events` until onDone has run.
  virtual std::shared_ptr<GrpcCall> start(const GrpcCallOptions& options,
                                          std::shared_ptr<GrpcCallEvents> events) = 0;
};

// The module's one entry point, looked up by this name.
using OpenGrpcChannelFunction = GrpcChannel* (*)(const char* target, bool ssl);
inline constexpr const char* kOpenGrpcChannelSymbol = "fb_firestore_open_grpc_channel";

// Loads the transport module on first use (from the folder of the binary that holds this code, else from
// the build folder) and opens a channel to `target` ("host:port"). Throws std::runtime_error with the
// loader's reason when the module cannot be loaded. Thread-safe.
std::unique_ptr<GrpcChannel> openGrpcChannel(const std::string& target, bool ssl);

}  // namespace fb::firestore
