#pragma once

#include "features/chat/domain/chat_repository.h"
#include "features/chat/domain/outbox_store.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <memory>

namespace larkspan {

// Keep-alive: the outbox database of this installation, opened at its first statement and closed when the
// provider is disposed.
extern const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider;
// Keep-alive: the chat's backend, rebuilt when a backend handle it watches changes.
extern const state::Provider<std::shared_ptr<ChatRepository>> chatRepositoryProvider;
// Auto-dispose: the current repository's upload progress.
extern const state::StreamProvider<UploadProgress> uploadProgressProvider;

}  // namespace larkspan
