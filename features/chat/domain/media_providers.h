#pragma once

#include "features/chat/domain/attachment_picker.h"
#include "features/chat/domain/capture_service.h"
#include "features/chat/domain/media_downloader.h"
#include "features/chat/domain/media_picker.h"
#include "features/chat/domain/media_player.h"
#include "features/chat/domain/media_repository.h"
#include "features/chat/domain/voice_service.h"
#include "platform/state/family.h"
#include "platform/state/future_provider.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <memory>
#include <utility>

namespace larkspan {

// Keep-alive: the media repository over the backend handles, made anew (with an empty address cache) when
// one of them changes.
extern const state::Provider<std::shared_ptr<MediaRepository>> mediaRepositoryProvider;
// Keep-alive family by storage path: the object's download address.
extern const state::FutureProviderFamily<QString, QString> mediaUrlProvider;
// Auto-dispose family by (circle id, message id): the message's live media while the circle is open to the
// member; one empty map, without a query, while it is not.
extern const state::StreamProviderFamily<std::pair<QString, QString>, MessageMedia> messageMediaProvider;

// Keep-alive: the media services of this device.
extern const state::Provider<std::shared_ptr<MediaPlayer>> mediaPlayerProvider;
extern const state::Provider<std::shared_ptr<MediaDownloader>> mediaDownloaderProvider;
extern const state::Provider<std::shared_ptr<MediaPicker>> mediaPickerProvider;
extern const state::Provider<std::shared_ptr<AttachmentPicker>> filePickerProvider;
extern const state::Provider<std::shared_ptr<CaptureService>> captureServiceProvider;
extern const state::Provider<std::shared_ptr<VoiceService>> voiceServiceProvider;

}  // namespace larkspan
