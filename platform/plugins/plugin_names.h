/*
 * Gives each plugin name one compile-time constant, so that code using it need not repeat the
 * literal. The views point at string literals, which last as long as the program, and inline makes
 * every including source file share one object. The array at the end lists the same constants in
 * order.
 */
#pragma once

#include <array>
#include <string_view>

namespace plugins {

// The names under which the host registers its sixteen platform plugins, in registration order. The
// application module looks a plugin's service up by the same name.
inline constexpr std::string_view kDocumentDatabase = "document_database";
inline constexpr std::string_view kFileDialogs = "file_dialogs";
inline constexpr std::string_view kAppAttestation = "app_attestation";
inline constexpr std::string_view kAuthentication = "authentication";
inline constexpr std::string_view kBackendCore = "backend_core";
inline constexpr std::string_view kStorage = "storage";
inline constexpr std::string_view kWebRtcMedia = "webrtc_media";
inline constexpr std::string_view kDesktopNotifications = "desktop_notifications";
inline constexpr std::string_view kAudioRecording = "audio_recording";
inline constexpr std::string_view kDisplayInfo = "display_info";
inline constexpr std::string_view kShareSheet = "share_sheet";
inline constexpr std::string_view kSqlite = "sqlite";
inline constexpr std::string_view kNotificationArea = "notification_area";
inline constexpr std::string_view kUrlLaunching = "url_launching";
inline constexpr std::string_view kVideoPlayback = "video_playback";
inline constexpr std::string_view kWindowManagement = "window_management";

// The size is written out: a seventeenth entry does not compile until 16 is raised, while a
// dropped entry leaves an empty name at the end.
inline constexpr std::array<std::string_view, 16> kRegistrationOrder = {
    kDocumentDatabase, kFileDialogs,          kAppAttestation, kAuthentication,   kBackendCore, kStorage,
    kWebRtcMedia,      kDesktopNotifications, kAudioRecording, kDisplayInfo,      kShareSheet,  kSqlite,
    kNotificationArea, kUrlLaunching,         kVideoPlayback,  kWindowManagement,
};

}  // namespace plugins
