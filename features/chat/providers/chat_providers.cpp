/*
 * Wires the chat's data layer together: the outbox store, the repository and the stream of upload
 * progress. The repository gets its surroundings as functions, so the signed-in account and the
 * upload token are looked up when needed and not fixed when the provider is built. Uploads take
 * their token through uploadToken(), which first compares the account that queued the item with
 * the current one. The progress stream comes from whichever repository is current.
 */
#include "features/chat/domain/chat_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/firebase/id_token_source.h"
#include "core/telemetry/telemetry.h"
#include "features/chat/data/firebase_chat_repository.h"
#include "features/chat/data/message_key_protection.h"
#include "features/chat/data/outbox_database.h"
#include "platform/firebase/auth/auth.h"

namespace larkspan {

namespace {

// The signed-in member's token for an upload; the account that queued the item must still be the one signed
// in. A plain function: its parameters live in its own frame.
QCoro::Task<std::optional<QString>> uploadToken(IdTokenFunction tokens, std::optional<QString> senderUid,
                                                std::optional<QString> signedIn) {
  // Without a senderUid the check is skipped. With one, being signed out counts as a change too,
  // since an empty signedIn differs from any uid; the throw comes before a token is requested.
  if (senderUid && signedIn != senderUid)
    throw ChatFailure::accountChanged();
  const QString token = co_await tokens();
  // An empty token becomes no value, so callers have one case to test for.
  co_return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
}

}  // namespace

const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider{
    "outboxStoreProvider", [](state::Ref ref) -> std::shared_ptr<OutboxStore> {
#ifdef Q_OS_WIN
      (void)ref;
      // The protection is handed over as a function returning a task, because this builder is
      // synchronous and cannot await a key.
      OutboxDatabase::ProtectionSource protection =
          []() -> QCoro::Task<std::shared_ptr<const MessageKeyProtection>> {
        co_return std::make_shared<DpapiKeyProtection>();
      };
#else
      // The closure keeps its own copy of the storage handle, as it can be called after this
      // builder has returned.
      auto storage = ref.watch(sessionStorageProvider);
      OutboxDatabase::ProtectionSource protection = [storage] { return WrappedKeyProtection::load(*storage); };
#endif
      return std::make_shared<OutboxDatabase>(openOutboxConnection(outboxDatabasePath()),
                                              std::move(protection));
    }};

const state::Provider<std::shared_ptr<ChatRepository>> chatRepositoryProvider{
    "chatRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<ChatRepository> {
      auto firestore = ref.watch(firebaseFirestoreProvider);
      auto functions = ref.watch(firebaseFunctionsProvider);
      auto storage = ref.watch(firebaseStorageProvider);
      const QString projectId = ref.watch(firebaseProjectIdProvider);
      // These three are read, not watched, so a change in them alone does not rebuild the
      // repository.
      auto app = ref.read(firebaseAppProvider);
      auto auth = ref.read(firebaseAuthProvider);
      auto network = ref.read(httpClientProvider);
      // The closure ends up in the repository and its uploads; a weak pointer keeps it from
      // extending the life of the auth object. Once that is gone, the answer is the same as for
      // nobody signed in.
      std::weak_ptr<fb::auth::Auth> weakAuth = auth;
      auto signedInUid = [weakAuth]() -> std::optional<QString> {
        auto current = weakAuth.lock();
        if (!current || !current->currentUser())
          return std::nullopt;
        return current->currentUser()->uid;
      };
      IdTokenFunction tokens = appIdTokenSource(app);
      const QUrl base = app->endpoints().storageUrl();
      auto uploader = [network, tokens, base, signedInUid](std::optional<QString> senderUid) {
        // A fresh question for every request; the account that queued the item must still be the one signed
        // in.
        WindowsStorageUpload::TokenSource source = [tokens, senderUid, signedInUid] {
          // signedInUid() runs at each request, so if one member queued the item and another has
          // signed in since, the next request fails instead of going out under the wrong account.
          return uploadToken(tokens, senderUid, signedInUid());
        };
        return std::make_shared<WindowsStorageUpload>(network, source, base);
      };
      auto telemetry = ref.read(telemetryProvider);
      auto unreadable = [telemetry](QString path, std::exception_ptr error) {
        // The path goes to the local log only; telemetry is given the error and a fixed sentence.
        qWarning("Chat: left out the unreadable message %s", qPrintable(path));
        telemetry->recordError(std::move(error), QString(), QStringLiteral("unreadable chat message"));
      };
      (void)storage;  // watched: the repository follows the storage handle's bucket and endpoints
      // Designated initialisers must keep the order in which Setup declares its fields.
      return std::make_shared<FirebaseChatRepository>(FirebaseChatRepository::Setup{
          .firestore = firestore,
          .functions = functions,
          .projectId = projectId,
          .bucket = app->options().storageBucket,
          .signedInUid = signedInUid,
          .uploader = uploader,
          .unreadable = unreadable,
      });
    }};

const state::StreamProvider<UploadProgress> uploadProgressProvider{
    "uploadProgressProvider",
    [](state::Ref ref) {
      auto repository = ref.watch(chatRepositoryProvider);
      // A null repository gives a stream with one default progress value, so listeners still
      // receive something.
      return repository ? repository->uploadProgress() : state::Stream<UploadProgress>::just({});
    },
    {.autoDispose = true}};

}  // namespace larkspan
