/*
 * Wires the chat's media features to their implementations, so that callers depend on the
 * interfaces and a provider decides what stands behind them. The repository provider joins
 * Firestore, Storage and Functions into one object, and the URL and message media providers are
 * built on top of it. The player, downloader, pickers, capture and voice providers watch nothing
 * and just construct their service.
 */
#include "features/chat/domain/media_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/firebase/storage_download_url_native.h"
#include "core/telemetry/telemetry.h"
#include "core/widgets/linkified_text.h"
#include "features/chat/data/camera_capture_service.h"
#include "features/chat/data/file_selector_attachment_picker.h"
#include "features/chat/data/firebase_media_repository.h"
#include "features/chat/data/image_picker_media_picker.h"
#include "features/chat/data/platform_media_downloader.h"
#include "features/chat/data/qt_open_files.h"
#include "features/chat/data/record_voice_service.h"
#include "features/chat/data/video_media_player.h"
#include "features/circles/domain/circle_providers.h"
#include "platform/firebase/storage/storage.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

namespace larkspan {

// Firestore, Storage and Functions are watched, so a change in one of them builds a new
// repository. Telemetry is only read, because a change there is no reason to replace it.
const state::Provider<std::shared_ptr<MediaRepository>> mediaRepositoryProvider{
    "mediaRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<MediaRepository> {
      auto firestore = ref.watch(firebaseFirestoreProvider);
      auto storage = ref.watch(firebaseStorageProvider);
      auto functions = ref.watch(firebaseFunctionsProvider);
      auto telemetry = ref.read(telemetryProvider);
      // The skipped callback lives as long as the repository; a weak pointer keeps it from holding
      // telemetry alive, and the report is dropped if telemetry has gone.
      std::weak_ptr<Telemetry> weakTelemetry = telemetry;
      return std::make_shared<FirebaseMediaRepository>(FirebaseMediaRepository::Setup{
          .firestore = firestore,
          .functions = functions,
          .lookUp = [storage](QString path) { return storageDownloadUrl(storage->ref(path)); },
          .skipped =
              [weakTelemetry](QString path, QString reason) {
                // Logged before telemetry is tried, so a skipped document leaves a trace even when
                // no telemetry is there to take it.
                qWarning().noquote() << "media document" << path << "left out:" << reason;
                if (auto current = weakTelemetry.lock()) {
                  const auto error = std::make_exception_ptr(std::runtime_error(reason.toStdString()));
                  current->recordError(error, QString(),
                                       QStringLiteral("unreadable media document %1").arg(path));
                }
              },
      });
    }};

// Keyed by storage path. Watching the repository means that a new one leads to a new lookup, and a
// failed lookup surfaces as this provider's error.
const state::FutureProviderFamily<QString, QString> mediaUrlProvider{
    "mediaUrlProvider", [](state::Ref ref, QString path) -> QCoro::Task<QString> {
      auto repository = ref.watch(mediaRepositoryProvider);
      co_return co_await repository->urlOf(path);
    }};

// Keyed by circle id, then message id. Access is checked first: without it the stream gives one
// empty MessageMedia and the repository is not asked.
const state::StreamProviderFamily<std::pair<QString, QString>, MessageMedia> messageMediaProvider{
    "messageMediaProvider",
    [](state::Ref ref, std::pair<QString, QString> ids) {
      if (!ref.watch(circleAccessProvider(ids.first)))
        return state::Stream<MessageMedia>::just({});
      return ref.watch(mediaRepositoryProvider)->watchMessageMedia(ids.first, ids.second);
    },
    {.autoDispose = true}};

const state::Provider<std::shared_ptr<MediaPlayer>> mediaPlayerProvider{
    "mediaPlayerProvider",
    [](state::Ref) -> std::shared_ptr<MediaPlayer> { return std::make_shared<VideoMediaPlayer>(); }};

const state::Provider<std::shared_ptr<MediaDownloader>> mediaDownloaderProvider{
    "mediaDownloaderProvider", [](state::Ref) -> std::shared_ptr<MediaDownloader> {
      return std::make_shared<PlatformMediaDownloader>(desktopLinkOpener());
    }};

// The folder lies under the app's local data and not in a temporary location, which the system may
// clear before the upload has run.
const state::Provider<std::shared_ptr<MediaPicker>> mediaPickerProvider{
    "mediaPickerProvider", [](state::Ref) -> std::shared_ptr<MediaPicker> {
      // Scaled photos wait here for their upload, which may come after a restart.
      const QString folder =
          QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath("picked");
      return std::make_shared<ImagePickerMediaPicker>(
          [] {
            return openFilesDialog(
                QStringLiteral("Photos and videos (*.jpg *.jpeg *.png *.webp *.mp4 *.mov *.webm)"));
          },
          folder);
    }};

// Opens the dialog without a filter, unlike the media picker above, which names the photo and
// video extensions it offers.
const state::Provider<std::shared_ptr<AttachmentPicker>> filePickerProvider{
    "filePickerProvider", [](state::Ref) -> std::shared_ptr<AttachmentPicker> {
      return std::make_shared<FileSelectorAttachmentPicker>([] { return openFilesDialog(); });
    }};

const state::Provider<std::shared_ptr<CaptureService>> captureServiceProvider{
    "captureServiceProvider",
    [](state::Ref) -> std::shared_ptr<CaptureService> { return std::make_shared<CameraCaptureService>(); }};

const state::Provider<std::shared_ptr<VoiceService>> voiceServiceProvider{
    "voiceServiceProvider",
    [](state::Ref) -> std::shared_ptr<VoiceService> { return std::make_shared<RecordVoiceService>(); }};

}  // namespace larkspan
