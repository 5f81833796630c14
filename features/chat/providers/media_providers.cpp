#include "features/chat/domain/media_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/firebase/storage_download_url_native.h"
#include "core/telemetry/telemetry.h"
#include "features/chat/data/firebase_media_repository.h"
#include "features/circles/domain/circle_providers.h"
#include "platform/firebase/storage/storage.h"

#include <QDebug>

namespace larkspan {

const state::Provider<std::shared_ptr<MediaRepository>> mediaRepositoryProvider{
    "mediaRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<MediaRepository> {
      auto firestore = ref.watch(firebaseFirestoreProvider);
      auto storage = ref.watch(firebaseStorageProvider);
      auto functions = ref.watch(firebaseFunctionsProvider);
      auto telemetry = ref.read(telemetryProvider);
      std::weak_ptr<Telemetry> weakTelemetry = telemetry;
      return std::make_shared<FirebaseMediaRepository>(FirebaseMediaRepository::Setup{
          .firestore = firestore,
          .functions = functions,
          .lookUp = [storage](QString path) { return storageDownloadUrl(storage->ref(path)); },
          .skipped =
              [weakTelemetry](QString path, QString reason) {
                qWarning().noquote() << "media document" << path << "left out:" << reason;
                if (auto current = weakTelemetry.lock()) {
                  const auto error = std::make_exception_ptr(std::runtime_error(reason.toStdString()));
                  current->recordError(error, QString(),
                                       QStringLiteral("unreadable media document %1").arg(path));
                }
              },
      });
    }};

const state::FutureProviderFamily<QString, QString> mediaUrlProvider{
    "mediaUrlProvider", [](state::Ref ref, QString path) -> QCoro::Task<QString> {
      auto repository = ref.watch(mediaRepositoryProvider);
      co_return co_await repository->urlOf(path);
    }};

const state::StreamProviderFamily<std::pair<QString, QString>, MessageMedia> messageMediaProvider{
    "messageMediaProvider",
    [](state::Ref ref, std::pair<QString, QString> ids) {
      if (!ref.watch(circleAccessProvider(ids.first)))
        return state::Stream<MessageMedia>::just({});
      return ref.watch(mediaRepositoryProvider)->watchMessageMedia(ids.first, ids.second);
    },
    {.autoDispose = true}};

}  // namespace larkspan
