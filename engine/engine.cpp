#include "engine/engine.h"

#include "engine/view.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace canopy {

namespace {

void reportFailure(const QString& message) {
  std::fprintf(stderr, "canopy: %s\n", qUtf8Printable(message));
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<Engine> Engine::start(const Project& project, View* view) {
  const QString path = Project::resolve(project.modulePath);
  if (!QFileInfo::exists(path)) {
    reportFailure(QStringLiteral("cannot load the application module %1: no such file").arg(path));
    return nullptr;
  }
  auto module = std::make_unique<QLibrary>(path);
  if (!module->load()) {
    reportFailure(
        QStringLiteral("cannot load the application module %1: %2").arg(path, module->errorString()));
    return nullptr;
  }
  const QByteArray entryName =
      project.entrypoint.isEmpty() ? QByteArray(kModuleEntryPoint) : project.entrypoint.toUtf8();
  auto entry = reinterpret_cast<ModuleEntryPoint>(module->resolve(entryName.constData()));
  if (!entry) {
    reportFailure(QStringLiteral("the application module %1 has no entry point %2")
                      .arg(path, QString::fromUtf8(entryName)));
    return nullptr;
  }
  std::unique_ptr<Engine> engine(new Engine(project, view, std::move(module), entry));
  engine->runModule();
  return engine;
}

Engine::Engine(const Project& project, View* view, std::unique_ptr<QLibrary> module, ModuleEntryPoint entry)
    : project_(project), view_(view), module_(std::move(module)), entry_(entry) {}

Engine::~Engine() {
  // The module's views run the module's code: they go before the engine does. The library itself stays
  // mapped, as objects it registered with Qt (types, statics) may outlive this point.
  if (view_)
    view_->setRootView(nullptr);
}

void Engine::runModule() {
  // The entry point runs from the event loop, after the host has registered its plugins and embedded the
  // view.
  QTimer::singleShot(0, &context_, [this] {
    if (view_)
      entry_(this);
  });
}

PluginRegistrar* Engine::registrarForPlugin(const QString& name) {
  auto& registrar = registrars_[name];
  if (!registrar) {
    registrar = std::make_unique<PluginRegistrar>(name, view_);
    pluginOrder_.append(name);
  }
  return registrar.get();
}

std::optional<bool> Engine::offerTopLevelEvent(QEvent* event) const {
  for (const QString& name : pluginOrder_) {
    if (auto result = registrars_.at(name)->offerTopLevelEvent(event))
      return result;
  }
  return std::nullopt;
}

void Engine::reloadSystemFonts() {
  if (!view_)
    return;
  // Fonts installed while running reach the views as a font change, so text is measured again.
  QEvent change(QEvent::ApplicationFontChange);
  QApplication::sendEvent(view_, &change);
  if (view_->rootView())
    view_->rootView()->updateGeometry();
  view_->update();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
  if (view_)
    view_->setNextFrameCallback(std::move(callback));
}

void Engine::setRootView(QWidget* root) {
  if (view_)
    view_->setRootView(root);
}

void* Engine::plugin(const QString& name) const {
  auto it = registrars_.find(name);
  return it == registrars_.end() ? nullptr : it->second->service();
}

}  // namespace canopy
