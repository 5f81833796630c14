// A text sent in one circle while a 500 MB upload runs in another: the time from its enqueue until the
// outbox worker has delivered it (its message and operation record committed by the local backend, its row
// acknowledged), against the same text delivered with no upload running, in the same run. The argument is
// the worker's number of circles delivered side by side: 1 is one operation at a time, where the text waits
// behind the upload.
//
// Needs a running local backend and its configuration in LARKSPAN_BACKEND_CONFIG;
// LARKSPAN_UPLOAD_MB sets the upload's size in MB (500 by default):
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start &&
//     LARKSPAN_BACKEND_CONFIG=backend/config/local.json build/bench/chat/chat_delivery_bench;
//     scripts/backend stop'
#include "bench/support/ratio_reporter.h"
#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/firebase_chat_repository.h"
#include "features/chat/data/message_key_protection.h"
#include "features/chat/data/outbox_database.h"
#include "features/chat/data/outbox_worker.h"
#include "platform/base/qt_scheduler.h"
#include "tests/integration/backend/support/member_clients.h"
#include "tests/support/task_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace larkspan {
namespace {

using namespace std::chrono_literals;
using testing::LocalBackend;

LocalBackend& backend() {
  static LocalBackend instance;
  return instance;
}

QString newId() {
  return QUuid::createUuid().toString(QUuid::Id128).left(20);
}

qint64 uploadBytes() {
  bool ok = false;
  const qint64 mb = qEnvironmentVariable("LARKSPAN_UPLOAD_MB").toLongLong(&ok);
  return (ok && mb > 0 ? mb : 500) * 1000 * 1000;
}

// Runs the event loop until `done` holds or `limit` passes; whether it holds.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count())
      return false;
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// One member of two circles with the client's chat write side over the local backend: the outbox database
// in a folder of its own, the repository and a worker.
class Sender {
 public:
  explicit Sender(int maxDeliveries) {
    const QString email = QStringLiteral("delivery-%1@larkspan.test").arg(newId().toLower());
    account_ = testing::run(backend().signUp(email, QStringLiteral("correct-horse-7")));
    for (const QString& circle : {circleA, circleB}) {
      const testing::HttpReply reply = testing::run(backend().send(
          {.method = "PATCH",
           .url = backend().documentUrl(QStringLiteral("circles/%1/members/%2").arg(circle, account_.uid)),
           .headers = LocalBackend::owner(),
           .body =
               QStringLiteral(R"({"fields":{"uid":{"stringValue":"%1"},"role":{"stringValue":"member"}}})")
                   .arg(account_.uid)
                   .toUtf8()}));
      if (reply.status != 200)
        throw std::runtime_error("the bench member could not be made");
    }

    auto firestore = testing::memberDatabase(backend(), account_, dir_.filePath("cache"));
    auto functions = testing::memberFunctions(backend(), account_);
    const QString token = account_.idToken;
    auto network = std::make_shared<QNetworkAccessManager>();
    const QUrl storage(QStringLiteral("http://%1:%2")
                           .arg(backend().config().value("host").toString())
                           .arg(backend().port(QStringLiteral("storage"))));
    const QString uid = account_.uid;
    repository_ = std::make_shared<FirebaseChatRepository>(FirebaseChatRepository::Setup{
        .firestore = firestore,
        .functions = functions,
        .projectId = backend().projectId(),
        .bucket = backend().bucket(),
        .signedInUid = [uid]() -> std::optional<QString> { return uid; },
        .uploader =
            [network, token, storage](std::optional<QString>) {
              return std::make_shared<WindowsStorageUpload>(
                  network, [token]() -> QCoro::Task<std::optional<QString>> { co_return token; }, storage);
            }});
    auto protection = std::make_shared<WrappedKeyProtection>(QByteArray(32, '\x5a'));
    store_ = std::make_shared<OutboxDatabase>(
        openOutboxConnection(dir_.filePath("outbox.sqlite")),
        [protection]() -> QCoro::Task<std::shared_ptr<const MessageKeyProtection>> { co_return protection; });
    worker_ = std::make_shared<OutboxWorker>(OutboxWorker::Setup{.store = store_,
                                                                 .repository = repository_,
                                                                 .projectId = backend().projectId(),
                                                                 .uid = uid,
                                                                 .owner = newId(),
                                                                 .isCurrent = [] { return true; },
                                                                 .scheduler = &scheduler_,
                                                                 .maxDeliveries = maxDeliveries});
    rows_ = store_->watch(backend().projectId(), uid).listen({.onData = [this](const OutboxRows& rows) {
      QStringList ids;
      for (const PendingChatOperation& row : rows)
        ids << row.operation.operationId;
      queued_ = ids;
      // A list made before the enqueue committed lacks the text too: it counts only once it was seen.
      if (ids.contains(awaited_))
        awaitedSeen_ = true;
      else if (awaitedSeen_ && deliveredAt_ < 0)
        deliveredAt_ = clock_.nsecsElapsed();
    }});
    progress_ = repository_->uploadProgress().listen({.onData = [this](const UploadProgress& p) {
      if (p.contains(uploadId_) && !uploadClock_.isValid())
        uploadClock_.start();
      fraction_ = p.value(uploadId_, fraction_);
    }});
    worker_->start();
  }
  ~Sender() {
    rows_.cancel();
    progress_.cancel();
    testing::run(worker_->close());
  }

  // An encrypted text in circle B, enqueued and delivered: the seconds from the enqueue until its row left
  // the outbox.
  double sendText() {
    ChatOperation op;
    op.projectId = backend().projectId();
    op.uid = account_.uid;
    op.circleId = circleB;
    op.messageId = newId();
    op.operationId = op.messageId;
    op.kind = ChatOperationKind::create;
    op.text = QStringLiteral("Are you coming on Saturday?");
    const EncryptedChatText sealed =
        ChatTextCrypto::encrypt(circleB, op.messageId, op.projectId, 0, op.uid, *op.text);
    op.encryptedText = sealed.encryptedText;
    op.encryptionNonce = sealed.encryptionNonce;
    op.encryptionMac = sealed.encryptionMac;
    op.encryptionKey = sealed.key;
    awaited_ = op.operationId;
    awaitedSeen_ = false;
    deliveredAt_ = -1;
    clock_.start();
    testing::run(store_->enqueue(op, scheduler_.now()));
    worker_->wake();
    if (!waitUntil([this] { return deliveredAt_ >= 0; }, 30min))
      throw std::runtime_error("the text was not delivered");
    awaited_.clear();
    return deliveredAt_ / 1e9;
  }

  // A video of `bytes` from a sparse file in circle A, enqueued; returns once its upload has sent a first
  // share of its chunks.
  void startUpload(qint64 bytes) {
    const QString path = dir_.filePath(QStringLiteral("clip.mp4"));
    {
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("the file could not be made");
      file.write(
          QByteArray("\0\0\0\x18"
                     "ftypisom",
                     12));
      if (!file.resize(bytes))
        throw std::runtime_error("the file could not be made");
    }
    ChatOperation op;
    op.projectId = backend().projectId();
    op.uid = account_.uid;
    op.circleId = circleA;
    op.messageId = newId();
    op.operationId = newId();
    op.kind = ChatOperationKind::upload;
    op.item = PendingMedia{.mediaId = op.operationId,
                           .kind = MediaKind::video,
                           .extension = "mp4",
                           .contentType = "video/mp4",
                           .bytes = bytes,
                           .source = MediaSourceKind::file,
                           .path = path};
    uploadId_ = op.operationId;
    fraction_ = 0;
    uploadClock_.invalidate();
    testing::run(store_->enqueue(op, scheduler_.now()));
    worker_->wake();
    if (!waitUntil([this] { return fraction_ >= 0.02; }, 10min))
      throw std::runtime_error("the upload did not start");
  }
  bool uploading() const { return queued_.contains(uploadId_); }
  // The seconds since the upload's first progress, read once it has begun.
  double uploadRunning() const { return uploadClock_.nsecsElapsed() / 1e9; }
  // Waits for the upload's row to leave the outbox; the seconds from its first progress until then.
  double finishUpload() {
    if (!waitUntil([this] { return !uploading(); }, 60min))
      throw std::runtime_error("the upload did not finish");
    return uploadRunning();
  }
  double uploadedFraction() const { return fraction_; }

  const QString circleA = QStringLiteral("delivery-a-") + newId().left(8);
  const QString circleB = QStringLiteral("delivery-b-") + newId().left(8);

 private:
  QTemporaryDir dir_;
  base::QtScheduler scheduler_;
  testing::Account account_;
  std::shared_ptr<FirebaseChatRepository> repository_;
  std::shared_ptr<OutboxDatabase> store_;
  std::shared_ptr<OutboxWorker> worker_;
  state::StreamSubscription rows_;
  state::StreamSubscription progress_;
  QStringList queued_;
  QString awaited_;
  bool awaitedSeen_ = false;
  qint64 deliveredAt_ = -1;
  QElapsedTimer clock_;
  QString uploadId_;
  double fraction_ = 0;
  QElapsedTimer uploadClock_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_TextWhileAnotherCircleUploads(benchmark::State& state) {
  if (!backend().valid()) {
    state.SkipWithError("no local backend: start it and set LARKSPAN_BACKEND_CONFIG");
    return;
  }
  const int sideBySide = int(state.range(0));
  const qint64 bytes = uploadBytes();
  double baseline = 0, during = 0, uploadSeconds = 0, fractionAtDelivery = 0, textSentAfter = 0;
  bool stillUploading = false;
  for (auto _ : state) {
    try {
      Sender sender(sideBySide);
      sender.sendText();  // the first write of a fresh client pays its connections; not counted
      std::vector<double> alone;
      for (int i = 0; i < 5; ++i)
        alone.push_back(sender.sendText());
      baseline = median(alone);
      sender.startUpload(bytes);
      const double sentAt = sender.uploadRunning();
      during = sender.sendText();
      stillUploading = sender.uploading();
      fractionAtDelivery = sender.uploadedFraction();
      uploadSeconds = sender.finishUpload();
      textSentAfter = sentAt;
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    state.SetIterationTime(during);
  }
  state.counters["upload_MB"] = double(bytes) / 1e6;
  state.counters["alone_ms"] = baseline * 1000;
  state.counters["during_upload_ms"] = during * 1000;
  state.counters["vs_alone"] = during / baseline;
  state.counters["upload_s"] = uploadSeconds;
  state.counters["text_sent_at_upload_s"] = textSentAfter;
  state.counters["upload_running_at_delivery"] = stillUploading ? 1 : 0;
  state.counters["uploaded_share_at_delivery"] = fractionAtDelivery;
}
BENCHMARK(BM_TextWhileAnotherCircleUploads)
    ->ArgName("side_by_side")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
