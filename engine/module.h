#pragma once

// The contract between the engine and an application module. A module is a shared library that exports
// `canopy_module_main`; the engine calls it once, on the UI thread, from its event loop after the host has
// registered its plugins. Everything a module needs of the host reaches it through `ModuleHost`.

#include <QString>
#include <QStringList>

class QWidget;

namespace canopy {

class ModuleHost {
 public:
  // The entry-point arguments of the project, in order.
  virtual QStringList arguments() const = 0;

  // Makes `root` the one view the engine shows; the engine takes ownership and destroys it with the view.
  virtual void setRootView(QWidget* root) = 0;

  // The service a plugin published under its registration name, or null when no such plugin is registered.
  virtual void* plugin(const QString& name) const = 0;

  template <typename T>
  T* pluginAs(const QString& name) const {
    return static_cast<T*>(plugin(name));
  }

 protected:
  ~ModuleHost() = default;
};

inline constexpr const char* kModuleEntryPoint = "canopy_module_main";
using ModuleEntryPoint = void (*)(ModuleHost* host);

}  // namespace canopy

#define CANOPY_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
