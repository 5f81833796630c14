#pragma once

#include <string>

namespace canopy::win32 {

// The test engine's registrar: just the name it was asked for, so a plugin's registration can record which
// registrar it was given.
class PluginRegistrar {
 public:
  std::string name;
};

}  // namespace canopy::win32
