/*
 * Walks the fixed list of plugin names, asks the engine for a registrar under each, and hands it
 * to the native registration function where the map has one.
 */
#include "host/linux/plugin_registrant.h"

#include "engine/engine.h"
#include "platform/firebase/app/app.h"
#include "platform/firebase/app_check/app_check.h"
#include "platform/plugins/notification_area.h"
#include "platform/plugins/plugin_names.h"
#include "platform/plugins/window_manager.h"

#include <map>

namespace larkspan::host {

void registerPlatformPlugins(canopy::Engine& engine) {
  using Registration = void (*)(canopy::PluginRegistrar*);
  // Plugins without native code of their own yet are registered by name only: the module finds no service.
  const std::map<std::string_view, Registration> registrations = {
      {plugins::kAppAttestation, &fb::app_check::registerAppAttestation},
      {plugins::kBackendCore, &fb::registerBackendCore},
      {plugins::kNotificationArea, &plugins::registerNotificationArea},
      {plugins::kWindowManagement, &plugins::registerWindowManagement},
  };
  // The list sets the order: the map would go by sorted name and leave out the plugins that have
  // no function.
  for (std::string_view name : plugins::kRegistrationOrder) {
    // A string_view need not end in a null character, so its length is passed too.
    canopy::PluginRegistrar* registrar =
        engine.registrarForPlugin(QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (auto it = registrations.find(name); it != registrations.end())
      it->second(registrar);
  }
}

}  // namespace larkspan::host
