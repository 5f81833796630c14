#pragma once

namespace canopy::win32 {
class Engine;
class PluginRegistrar;
}  // namespace canopy::win32

// The registration functions of the sixteen platform plugins. Each binds its plugin to the engine through the
// registrar it is given. They are defined by the plugin libraries and by the host's backend glue that the
// product links; the host's tests link recording stand-ins.
namespace plugins {
void registerDocumentDatabase(canopy::win32::PluginRegistrar* registrar);
void registerFileDialogs(canopy::win32::PluginRegistrar* registrar);
void registerAppAttestation(canopy::win32::PluginRegistrar* registrar);
void registerAuthentication(canopy::win32::PluginRegistrar* registrar);
void registerBackendCore(canopy::win32::PluginRegistrar* registrar);
void registerStorage(canopy::win32::PluginRegistrar* registrar);
void registerWebRtcMedia(canopy::win32::PluginRegistrar* registrar);
void registerDesktopNotifications(canopy::win32::PluginRegistrar* registrar);
void registerAudioRecording(canopy::win32::PluginRegistrar* registrar);
void registerDisplayInfo(canopy::win32::PluginRegistrar* registrar);
void registerShareSheet(canopy::win32::PluginRegistrar* registrar);
void registerSqlite(canopy::win32::PluginRegistrar* registrar);
void registerNotificationArea(canopy::win32::PluginRegistrar* registrar);
void registerUrlLaunching(canopy::win32::PluginRegistrar* registrar);
void registerVideoPlayback(canopy::win32::PluginRegistrar* registrar);
void registerWindowManagement(canopy::win32::PluginRegistrar* registrar);
}  // namespace plugins

namespace larkspan::host {

// Registers the sixteen platform plugins with `engine`, in their fixed order, each under its own name.
void RegisterPlatformPlugins(canopy::win32::Engine& engine);

}  // namespace larkspan::host
