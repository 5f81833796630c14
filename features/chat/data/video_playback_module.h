#pragma once

#include "features/chat/domain/media_player.h"

namespace larkspan {

// The playback module, "video_playback.so": the player on Qt Multimedia, which brings GStreamer, PulseAudio
// and their codecs, so it is loaded the first time a video or voice note is opened (VideoMediaPlayer) instead
// of with the application module. Its one entry point, looked up by this name, makes a player that the
// caller owns.
using OpenVideoPlayerFunction = MediaPlayer* (*)();
inline constexpr const char* kOpenVideoPlayerSymbol = "larkspan_open_video_player";

}  // namespace larkspan
