#include "platform/firebase/firestore/remote/grpc_channel.h"

#include <dlfcn.h>

#include <stdexcept>
#include <vector>

namespace fb::firestore {

namespace {

constexpr char kModuleName[] = "firestore_grpc.so";

// The folder of the binary this code was linked into (the application module, or a test program).
std::string folderOfThisBinary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&folderOfThisBinary), &info) == 0 || !info.dli_fname)
    return {};
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The module's entry point, or the loader's reason why there is none. Loaded once per process and never
// unloaded: gRPC keeps threads of its own.
struct LoadedModule {
  OpenGrpcChannelFunction open = nullptr;
  std::string failure;
};

LoadedModule loadModule() {
  std::vector<std::string> candidates;
  if (const std::string folder = folderOfThisBinary(); !folder.empty())
    candidates.push_back(folder + '/' + kModuleName);
  candidates.push_back(FB_FIRESTORE_GRPC_MODULE);  // the build folder's copy, for programs outside it
  LoadedModule loaded;
  for (const std::string& path : candidates) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      loaded.failure += (loaded.failure.empty() ? "" : "; ") + std::string(reason ? reason : path);
      continue;
    }
    loaded.open = reinterpret_cast<OpenGrpcChannelFunction>(dlsym(handle, kOpenGrpcChannelSymbol));
    if (loaded.open)
      return loaded;
    loaded.failure += "; " + path + " has no " + kOpenGrpcChannelSymbol;
  }
  return loaded;
}

}  // namespace

std::unique_ptr<GrpcChannel> openGrpcChannel(const std::string& target, bool ssl) {
  static const LoadedModule module = loadModule();
  if (!module.open)
    throw std::runtime_error("The gRPC transport cannot be loaded: " + module.failure);
  return std::unique_ptr<GrpcChannel>(module.open(target.c_str(), ssl));
}

}  // namespace fb::firestore
