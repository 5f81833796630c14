// The application module's entry: the engine calls canopy_module_main once, on the UI thread, after the host
// registered its plugins; it runs the start-up sequence with the host's arguments and plugins.

#include "app/bootstrap.h"
#include "engine/module.h"
#include "platform/firebase/app/app.h"
#include "platform/plugins/notification_area.h"
#include "platform/plugins/plugin_names.h"
#include "platform/plugins/window_manager.h"

#include <QCoreApplication>

namespace larkspan {

namespace {

QString pluginName(std::string_view name) {
  return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

}  // namespace

QCoro::Task<void> main(canopy::ModuleHost& host) {
  QCoro::Task<void> started = bootstrap(StartupHost{
      .arguments = host.arguments(),
      .window = host.pluginAs<plugins::WindowManager>(pluginName(plugins::kWindowManagement)),
      .notificationArea = host.pluginAs<plugins::NotificationArea>(pluginName(plugins::kNotificationArea)),
      .apps = host.pluginAs<fb::AppRegistry>(pluginName(plugins::kBackendCore)),
      .sessionStorage = nullptr,
      .setRootView = [&host](QWidget* root) { host.setRootView(root); },
      .exit = [](int code) { QCoreApplication::exit(code); },
  });
  co_await started;
}

}  // namespace larkspan

CANOPY_MODULE_EXPORT void canopy_module_main(canopy::ModuleHost* host) {
  // The sequence runs on from the event loop; the task cleans up after itself when it ends.
  larkspan::main(*host);
}
