/*
 * Binds the platform plugins to the engine from one compile-time table. Each row pairs a plugin's
 * name with its registration function; the loop asks the engine for a registrar under that name
 * and hands it straight to the function.
 */
#include "host/win32/plugin_registrant.h"

#include "engine/win32/canopy_win32.h"
#include "platform/plugins/plugin_names.h"

#include <array>
#include <string>
#include <string_view>

namespace larkspan::host {

namespace {

struct PlatformPlugin {
  std::string_view name;
  void (*registration)(canopy::win32::PluginRegistrar*);
};

// In registration order, which is fixed: plugins see the top-level window's messages in this order.
constexpr std::array<PlatformPlugin, 16> kPlatformPlugins = {{
    {plugins::kDocumentDatabase, &plugins::registerDocumentDatabase},
    {plugins::kFileDialogs, &plugins::registerFileDialogs},
    {plugins::kAppAttestation, &plugins::registerAppAttestation},
    {plugins::kAuthentication, &plugins::registerAuthentication},
    {plugins::kBackendCore, &plugins::registerBackendCore},
    {plugins::kStorage, &plugins::registerStorage},
    {plugins::kWebRtcMedia, &plugins::registerWebRtcMedia},
    {plugins::kDesktopNotifications, &plugins::registerDesktopNotifications},
    {plugins::kAudioRecording, &plugins::registerAudioRecording},
    {plugins::kDisplayInfo, &plugins::registerDisplayInfo},
    {plugins::kShareSheet, &plugins::registerShareSheet},
    {plugins::kSqlite, &plugins::registerSqlite},
    {plugins::kNotificationArea, &plugins::registerNotificationArea},
    {plugins::kUrlLaunching, &plugins::registerUrlLaunching},
    {plugins::kVideoPlayback, &plugins::registerVideoPlayback},
    {plugins::kWindowManagement, &plugins::registerWindowManagement},
}};

}  // namespace

void RegisterPlatformPlugins(canopy::win32::Engine& engine) {
  // The array size must match the number of rows: one row too many does not compile, while one too
  // few leaves an entry with a null function, which this loop would call.
  for (const PlatformPlugin& plugin : kPlatformPlugins) {
    // The temporary string lives until the registration function has returned.
    plugin.registration(engine.registrarForPlugin(std::string(plugin.name)));
  }
}

}  // namespace larkspan::host
