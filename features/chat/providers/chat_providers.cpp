#include "features/chat/domain/chat_providers.h"

#include "core/firebase/firebase_providers.h"
#include "features/chat/data/message_key_protection.h"
#include "features/chat/data/outbox_database.h"

namespace larkspan {

const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider{
    "outboxStoreProvider", [](state::Ref ref) -> std::shared_ptr<OutboxStore> {
#ifdef Q_OS_WIN
      (void)ref;
      OutboxDatabase::ProtectionSource protection =
          []() -> QCoro::Task<std::shared_ptr<const MessageKeyProtection>> {
        co_return std::make_shared<DpapiKeyProtection>();
      };
#else
      auto storage = ref.watch(sessionStorageProvider);
      OutboxDatabase::ProtectionSource protection = [storage] { return WrappedKeyProtection::load(*storage); };
#endif
      return std::make_shared<OutboxDatabase>(openOutboxConnection(outboxDatabasePath()), std::move(protection));
    }};

const state::Provider<std::shared_ptr<ChatRepository>> chatRepositoryProvider{
    "chatRepositoryProvider", [](state::Ref) -> std::shared_ptr<ChatRepository> { return nullptr; }};

const state::StreamProvider<UploadProgress> uploadProgressProvider{
    "uploadProgressProvider",
    [](state::Ref ref) {
      auto repository = ref.watch(chatRepositoryProvider);
      return repository ? repository->uploadProgress() : state::Stream<UploadProgress>::just({});
    },
    {.autoDispose = true}};

}  // namespace larkspan
