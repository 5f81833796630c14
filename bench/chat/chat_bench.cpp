// The outbox and the text envelope against their baselines from the same run: an enqueue against a raw
// durable SQLite insert of the same row taking turns with it, sealing and opening a 4,000-character text
// against OpenSSL's bare AES-GCM on the same bytes, and the delivery of 1,000 queued messages with the
// longest stall of the event loop meanwhile.
#include "bench/support/ratio_reporter.h"
#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/outbox_database.h"
#include "features/chat/data/outbox_worker.h"
#include "features/chat/data/sqlite_statement.h"
#include "platform/base/qt_scheduler.h"
#include "tests/support/task_support.h"
#include "tests/support/write_only_chat_repository.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace larkspan {
namespace {

using namespace testing;

const QString kText = QString(4000, QLatin1Char('w'));

// A durable insert of an enqueue's row with plain SQLite calls on a file of the outbox's schema and pragmas.
class RawInsert {
 public:
  explicit RawInsert(const QString& path) : connection_(openOutboxConnection(path)) {
    std::function<void(sqlite3*)> warm = [](sqlite3*) {};
    run(connection_->run<void>(std::move(warm)));  // makes the file
    sqlite3_open(QFile::encodeName(path).constData(), &db_);
    sqliteExecute(db_, "PRAGMA synchronous=FULL");
  }
  RawInsert(const RawInsert&) = delete;
  RawInsert& operator=(const RawInsert&) = delete;
  ~RawInsert() { sqlite3_close(db_); }

  void insert(const QString& id) {
    SqliteTransaction transaction(db_);
    SqliteStatement insert(
        db_,
        "INSERT INTO chat_operations (project_id, uid, circle_id, message_id, operation_id, "
        "payload, enqueued_at) VALUES (?1, ?2, 'c1', ?3, ?3, ?4, 1)");
    insert.bind(1, kProject).bind(2, kUid).bind(3, id).bind(4, payload_).run();
    transaction.commit();
  }

 private:
  std::shared_ptr<OutboxConnection> connection_;
  sqlite3* db_ = nullptr;
  const QString payload_ = QString::fromUtf8(textMessage("c1", "a", "hello there").toJson());
};

double medianOf(std::vector<qint64> values) {
  if (values.empty())
    return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return static_cast<double>(values[values.size() / 2]);
}

// Each enqueue is followed by a raw insert of the same row, and the figure is the ratio of their medians:
// both meet the same disk, whose flush time swings by milliseconds while other programs write, so two
// benchmarks run one after the other are not comparable. Wall time: the enqueue's work happens on the
// outbox's thread.
void BM_OutboxEnqueue(benchmark::State& state) {
  QTemporaryDir dir;
  OutboxDatabase db(openOutboxConnection(dir.filePath("outbox.sqlite")), readyProtection());
  RawInsert raw(dir.filePath("raw.sqlite"));
  std::vector<qint64> enqueues, inserts;
  int n = 0;
  for (auto _ : state) {
    const QString id = QString::number(n++).rightJustified(20, 'a');
    QElapsedTimer clock;
    clock.start();
    run(db.enqueue(textMessage("c1", id, "hello there"), QDateTime::currentDateTime()));
    enqueues.push_back(clock.nsecsElapsed());
    state.SetIterationTime(static_cast<double>(enqueues.back()) / 1e9);
    clock.restart();
    raw.insert(id);
    inserts.push_back(clock.nsecsElapsed());
  }
  state.counters["median_us"] = medianOf(enqueues) / 1e3;
  state.counters["raw_insert_median_us"] = medianOf(inserts) / 1e3;
  state.counters["vs_raw_insert"] = medianOf(enqueues) / std::max(1.0, medianOf(inserts));
}
BENCHMARK(BM_OutboxEnqueue)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseManualTime();

void BM_RawSqliteInsert(benchmark::State& state) {
  QTemporaryDir dir;
  RawInsert raw(dir.filePath("raw.sqlite"));
  int n = 0;
  for (auto _ : state)
    raw.insert(QString::number(n++).rightJustified(20, 'a'));
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();

void BM_EncryptText(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ChatTextCrypto::encrypt("c1", "m1", "project", 0, "u1", kText));
}
BENCHMARK(BM_EncryptText)->Unit(benchmark::kMicrosecond);

void BM_DecryptText(benchmark::State& state) {
  const EncryptedChatText sealed = ChatTextCrypto::encrypt("c1", "m1", "project", 0, "u1", kText);
  for (auto _ : state)
    benchmark::DoNotOptimize(ChatTextCrypto::decrypt("c1", sealed, "m1", "project", 0, "u1"));
}
BENCHMARK(BM_DecryptText)->Unit(benchmark::kMicrosecond);

void BM_RawAesGcm(benchmark::State& state) {
  const QByteArray plain = kText.toUtf8();
  const unsigned char key[32] = {1};
  const unsigned char nonce[12] = {2};
  QByteArray out(plain.size(), Qt::Uninitialized);
  unsigned char tag[16];
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                      reinterpret_cast<const unsigned char*>(plain.constData()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &length);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RawAesGcm)->Unit(benchmark::kMicrosecond);

class InstantBackend final : public WriteOnlyChatRepository {
 public:
  int applied = 0;
  QCoro::Task<void> apply(ChatOperation) override {
    ++applied;
    co_return;
  }
  QCoro::Task<void> upload(ChatOperation, std::optional<QByteArray>) override { co_return; }
  state::Stream<UploadProgress> uploadProgress() override { return state::Stream<UploadProgress>::never(); }
};

// 1,000 encrypted texts in 10 circles, queued while offline, delivered once a worker starts.
void BM_DeliverThousandQueued(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto store = std::make_shared<OutboxDatabase>(openOutboxConnection(dir.filePath("outbox.sqlite")),
                                                  readyProtection());
    for (int i = 0; i < 1000; ++i)
      run(store->enqueue(
          textMessage(QStringLiteral("c%1").arg(i % 10), QString::number(i).rightJustified(20, 'm'),
                      "queued while offline", true),
          QDateTime::currentDateTime()));
    auto backend = std::make_shared<InstantBackend>();
    base::QtScheduler scheduler;
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    tick.start(1);
    auto worker = std::make_shared<OutboxWorker>(OutboxWorker::Setup{.store = store,
                                                                     .repository = backend,
                                                                     .projectId = kProject,
                                                                     .uid = kUid,
                                                                     .owner = "bench",
                                                                     .isCurrent = [] { return true; },
                                                                     .scheduler = &scheduler});
    worker->start();
    QDeadlineTimer limit(std::chrono::minutes(3));
    while (backend->applied < 1000 && !limit.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = clock.elapsed() / 1000.0;
    tick.stop();
    run(worker->close());
    if (backend->applied < 1000)
      state.SkipWithError("not every message was delivered within three minutes");
    state.counters["messages_per_s"] = backend->applied / seconds;
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
  }
}
BENCHMARK(BM_DeliverThousandQueued)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(
      argc, argv, {{"BM_EncryptText", "BM_RawAesGcm"}, {"BM_DecryptText", "BM_RawAesGcm"}});
}
