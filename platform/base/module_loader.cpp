/*
 * Looks for a symbol in the file beside this binary, then in the fallback path when that differs.
 * The first module that opens and has the symbol wins, and each miss adds its reason to `failure`.
 */
#include "platform/base/module_loader.h"

#include <dlfcn.h>

#include <vector>

namespace base {

namespace {

std::string folderOfThisBinary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&folderOfThisBinary), &info) == 0 || !info.dli_fname)
    return {};
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  // The "." keeps a slash in the joined path; dlopen would search the library path for a bare
  // name.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

ModuleSymbol loadModuleSymbol(const std::string& fileName, const std::string& fallbackPath,
                              const char* symbol) {
  std::vector<std::string> candidates;
  if (const std::string folder = folderOfThisBinary(); !folder.empty())
    candidates.push_back(folder + '/' + fileName);
  if (!fallbackPath.empty() && (candidates.empty() || candidates.front() != fallbackPath))
    candidates.push_back(fallbackPath);
  ModuleSymbol loaded;
  for (const std::string& path : candidates) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      loaded.failure += (loaded.failure.empty() ? "" : "; ") + std::string(reason ? reason : path);
      continue;
    }
    loaded.address = dlsym(handle, symbol);
    // `failure` may still hold why an earlier path was passed over, so `address` decides success.
    if (loaded.address)
      return loaded;
    loaded.failure += (loaded.failure.empty() ? "" : "; ") + path + " has no " + symbol;
  }
  return loaded;
}

}  // namespace base
