#pragma once

#include <string>

namespace base {

// Code that start-up does not need and that pulls in many shared libraries (gRPC, Qt Multimedia and
// GStreamer) lives in modules of its own beside the application module, loaded the first time it is used.
//
// The address of `symbol` in the module `fileName`, taken from the folder of the binary that holds this code
// (the application module, or a test program), else from `fallbackPath` (the build folder's copy, for
// programs outside it); `failure` holds the loader's reasons when there is none. A module is never unloaded:
// what it made may outlive any one user of it. Thread-safe.
struct ModuleSymbol {
  void* address = nullptr;
  std::string failure;
};
ModuleSymbol loadModuleSymbol(const std::string& fileName, const std::string& fallbackPath,
                              const char* symbol);

}  // namespace base
