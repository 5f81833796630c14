#pragma once

#include "engine/module.h"
#include "engine/plugin_registrar.h"
#include "engine/project.h"
#include "engine/view.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class QEvent;

namespace canopy {

// A running engine: the application module loaded from the project, its entry point scheduled on the event
// loop, and the plugins registered by the host. Lives on the UI thread.
class Engine final : private ModuleHost {
 public:
  // Loads the module; null, with the reason on the error stream, when it cannot be loaded or has no entry
  // point.
  static std::unique_ptr<Engine> start(const Project& project, View* view);
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The registrar of the plugin `name`, made on first request; the same registrar for the same name.
  PluginRegistrar* registrarForPlugin(const QString& name);

  // Plugin names in the order they were registered.
  QStringList pluginNames() const { return pluginOrder_; }

  // Offers an event of the host's top-level window to the plugins, in registration order.
  std::optional<bool> offerTopLevelEvent(QEvent* event) const;

  void reloadSystemFonts();
  void setNextFrameCallback(std::function<void()> callback);

 private:
  Engine(const Project& project, View* view, std::unique_ptr<QLibrary> module, ModuleEntryPoint entry);
  void runModule();

  // ModuleHost
  QStringList arguments() const override { return project_.entrypointArguments; }
  void setRootView(QWidget* root) override;
  void* plugin(const QString& name) const override;

  Project project_;
  QPointer<View> view_;  // embedded in the host window, which may destroy it first
  std::unique_ptr<QLibrary> module_;
  ModuleEntryPoint entry_;
  std::map<QString, std::unique_ptr<PluginRegistrar>> registrars_;
  QStringList pluginOrder_;
  QObject context_;  // the entry point's queued call dies with it
};

}  // namespace canopy
