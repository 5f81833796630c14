/*
 * Fetches the transport module's entry point by symbol name, then calls it to create a channel
 * that the caller owns.
 */
#include "platform/firebase/firestore/remote/grpc_channel.h"

#include "platform/base/module_loader.h"

#include <stdexcept>

namespace fb::firestore {

std::unique_ptr<GrpcChannel> openGrpcChannel(const std::string& target, bool ssl) {
  // Loaded once per process: gRPC keeps threads of its own.
  static const base::ModuleSymbol module =
      base::loadModuleSymbol("firestore_grpc.so", FB_FIRESTORE_GRPC_MODULE, kOpenGrpcChannelSymbol);
  // A failed load stays in the static too, so later calls throw the same reason without retrying.
  if (!module.address)
    throw std::runtime_error("The gRPC transport cannot be loaded: " + module.failure);
  const auto open = reinterpret_cast<OpenGrpcChannelFunction>(module.address);
  return std::unique_ptr<GrpcChannel>(open(target.c_str(), ssl));
}

}  // namespace fb::firestore
