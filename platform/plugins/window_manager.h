#pragma once

#include <QString>

namespace canopy {
class PluginRegistrar;
}

namespace plugins {

// The host's top-level window as the application module drives it. The host creates the window hidden and never
// shows it itself: showing, hiding and titling it is the module's decision. UI thread only.
//
// Pure interface: the module reaches the host's implementation across the library boundary by plugin name.
class WindowManager {
 public:
  virtual ~WindowManager() = default;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
  virtual void setTitle(const QString& title) = 0;
};

// Publishes the Qt implementation for the registrar's window under the registrar's name.
void registerWindowManagement(canopy::PluginRegistrar* registrar);

}  // namespace plugins
