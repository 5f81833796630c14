#pragma once

#include "features/chat/domain/media_repository.h"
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

}  // namespace larkspan
