// Recording stand-ins for the sixteen platform plugins' registration functions: each writes
// "register <its plugin> <the registrar's name>", so the host's order and its pairing of plugin and registrar
// both show in the log.

#include "host/win32/plugin_registrant.h"
#include "test_engine_internals.h"
#include "test_engine_log.h"

namespace {
void RecordRegistration(const char* plugin, canopy::win32::PluginRegistrar* registrar) {
  test_engine::Record(std::string("register ") + plugin + " " + (registrar ? registrar->name : "(null)"));
}
}  // namespace

#define RECORDING_REGISTRATION(function, plugin)                      \
  void plugins::function(canopy::win32::PluginRegistrar* registrar) { \
    RecordRegistration(plugin, registrar);                            \
  }

RECORDING_REGISTRATION(registerDocumentDatabase, "document_database")
RECORDING_REGISTRATION(registerFileDialogs, "file_dialogs")
RECORDING_REGISTRATION(registerAppAttestation, "app_attestation")
RECORDING_REGISTRATION(registerAuthentication, "authentication")
RECORDING_REGISTRATION(registerBackendCore, "backend_core")
RECORDING_REGISTRATION(registerStorage, "storage")
RECORDING_REGISTRATION(registerWebRtcMedia, "webrtc_media")
RECORDING_REGISTRATION(registerDesktopNotifications, "desktop_notifications")
RECORDING_REGISTRATION(registerAudioRecording, "audio_recording")
RECORDING_REGISTRATION(registerDisplayInfo, "display_info")
RECORDING_REGISTRATION(registerShareSheet, "share_sheet")
RECORDING_REGISTRATION(registerSqlite, "sqlite")
RECORDING_REGISTRATION(registerNotificationArea, "notification_area")
RECORDING_REGISTRATION(registerUrlLaunching, "url_launching")
RECORDING_REGISTRATION(registerVideoPlayback, "video_playback")
RECORDING_REGISTRATION(registerWindowManagement, "window_management")
