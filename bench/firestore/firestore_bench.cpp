// Figures of the document database client. Against the emulator (FIRESTORE_EMULATOR_HOST, as the local
// backend's fixture sets it): write-to-snapshot latency with 0, 1,000 and 10,000 documents in the listened
// query, the first snapshot of those documents and the longest UI-thread stall while it arrives, each beside
// the Node Admin SDK measured in the same run; commit throughput one by one and in batches of 500. Without
// the network: a cold and a warm read of 10,000 cached documents as a ratio to a raw LevelDB scan of the same
// entries, and heap bytes per 10,000 cached documents held by a listener and per live listener.
#include "bench/support/ratio_reporter.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/write_batch.h"
#include "platform/firebase/firestore/local/leveldb_persistence.h"
#include "platform/firebase/firestore/testing/memory_datastore.h"

#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace fb::firestore {
namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

template <typename T>
QCoro::Task<void> runTask(QCoro::Task<T> task, bool* done) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qWarning("bench task failed: %s", e.what());
  }
  *done = true;
}
template <typename T>
bool await(QCoro::Task<T> task) {
  bool done = false;
  runTask(std::move(task), &done);
  return waitUntil([&] { return done; });
}

QString emulatorHost() {
  return qEnvironmentVariable("FIRESTORE_EMULATOR_HOST");
}
QString projectId() {
  return qEnvironmentVariable("FIRESTORE_BENCH_PROJECT", QStringLiteral("demo-larkspan"));
}

std::shared_ptr<Firestore> emulatorClient() {
  Settings settings;
  settings.host = emulatorHost();
  settings.sslEnabled = false;
  settings.persistenceEnabled = false;
  return Firestore::create(
      DatabaseId{projectId(), QStringLiteral("(default)")}, settings,
      std::make_unique<StaticCredentialsProvider>(QStringLiteral("bench"), QStringLiteral("owner")));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The Node Admin SDK's figures for a collection of that many documents, measured once per size.
struct NodeFigures {
  double firstSnapshotMs = 0;
  double medianLatencyMs = 0;
  QString error;
};
NodeFigures nodeFigures(int preload, int writes) {
  QProcess node;
  node.start(
      QStringLiteral("node"),
      {QStringLiteral(FIRESTORE_BENCH_NODE_SCRIPT), QStringLiteral(LARKSPAN_SOURCE_DIR "/backend/functions"),
       emulatorHost(), projectId(), QString::number(writes), QString::number(preload)});
  NodeFigures out;
  if (!node.waitForFinished(600000) || node.exitCode() != 0) {
    out.error = QStringLiteral("node failed: ") + QString::fromUtf8(node.readAllStandardError());
    return out;
  }
  const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
  std::vector<double> latencies;
  for (const auto& v : result.value("latencies").toArray())
    latencies.push_back(v.toDouble());
  out.medianLatencyMs = median(latencies);
  out.firstSnapshotMs = result.value("firstSnapshotMs").toDouble();
  return out;
}

void preload(Firestore& db, const QString& collection, int count) {
  for (int start = 0; start < count; start += 500) {
    WriteBatch batch = db.batch();
    for (int i = start; i < std::min(count, start + 500); ++i) {
      batch.set(db.document(collection + QStringLiteral("/p%1").arg(i, 5, 10, QChar('0'))),
                {{"i", i}, {"text", QStringLiteral("preloaded %1").arg(i)}});
    }
    await(batch.commit());
  }
}

// Write-to-snapshot with N documents already in the listened query, and the first snapshot of those N, each
// beside the Node Admin SDK's figure for the same size on the same emulator. The longest time the UI thread
// went without running its event loop while the first snapshot arrived is the stall a window would show.
void BM_WriteToSnapshot(benchmark::State& state) {
  if (emulatorHost().isEmpty())
    return state.SkipWithError("FIRESTORE_EMULATOR_HOST is not set");
  const int size = static_cast<int>(state.range(0));
  constexpr int kWrites = 30;
  auto reader = emulatorClient();
  auto writer = emulatorClient();
  const QString collection =
      QStringLiteral("fsbench_cpp_%1_%2").arg(size).arg(QDateTime::currentMSecsSinceEpoch());
  preload(*writer, collection, size);

  std::map<QString, Clock::time_point> seen;
  int firstSize = -1;
  Clock::time_point lastTick = Clock::now();
  double longestStallMs = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longestStallMs =
        std::max(longestStallMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
    lastTick = now;
  });
  const auto listenStart = Clock::now();
  Clock::time_point firstAt;
  ticker.start();
  lastTick = Clock::now();
  auto reg = reader->collection(collection)
                 .addSnapshotListener([&](const QuerySnapshot& s, const FirestoreException*) {
                   if (firstSize < 0 && !s.metadata().isFromCache()) {
                     firstSize = s.size();
                     firstAt = Clock::now();
                   }
                   for (const auto& c : s.docChanges())
                     seen.emplace(c.document().id(), Clock::now());
                 });
  waitUntil([&] { return firstSize >= 0; }, 600000);
  const auto tick = Clock::now();
  longestStallMs =
      std::max(longestStallMs, std::chrono::duration<double, std::milli>(tick - lastTick).count());
  ticker.stop();
  if (firstSize != size)
    return state.SkipWithError("the first snapshot did not hold the preloaded documents");
  const double firstMs = std::chrono::duration<double, std::milli>(firstAt - listenStart).count();

  std::vector<double> latencies;
  int i = 0;
  for (auto _ : state) {
    const QString id = QStringLiteral("d%1").arg(i++);
    const auto start = Clock::now();
    // As the Node baseline does: the next write starts once this one is acknowledged and seen.
    bool acknowledged = false;
    runTask(writer->document(collection + '/' + id).set({{"i", i}}), &acknowledged);
    waitUntil([&] { return acknowledged && seen.count(id) > 0; });
    const double ms = std::chrono::duration<double, std::milli>(seen[id] - start).count();
    latencies.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  const NodeFigures node = nodeFigures(size, kWrites);
  state.counters["median_ms"] = median(latencies);
  state.counters["first_snapshot_ms"] = firstMs;
  state.counters["longest_ui_stall_ms"] = longestStallMs;
  if (!node.error.isEmpty()) {
    qWarning("%s", qPrintable(node.error));
    return;
  }
  state.counters["node_median_ms"] = node.medianLatencyMs;
  state.counters["node_first_snapshot_ms"] = node.firstSnapshotMs;
  state.counters["median_vs_node"] = median(latencies) / node.medianLatencyMs;
  state.counters["first_snapshot_vs_node"] = firstMs / node.firstSnapshotMs;
}
BENCHMARK(BM_WriteToSnapshot)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CommitSequential(benchmark::State& state) {
  if (emulatorHost().isEmpty())
    return state.SkipWithError("FIRESTORE_EMULATOR_HOST is not set");
  auto db = emulatorClient();
  const QString collection = QStringLiteral("fsbench_seq_%1").arg(QDateTime::currentMSecsSinceEpoch());
  int i = 0;
  for (auto _ : state)
    await(db->document(collection + QStringLiteral("/d%1").arg(i++)).set({{"i", i}}));
  state.counters["writes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommitSequential)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_CommitBatchOf500(benchmark::State& state) {
  if (emulatorHost().isEmpty())
    return state.SkipWithError("FIRESTORE_EMULATOR_HOST is not set");
  auto db = emulatorClient();
  const QString collection = QStringLiteral("fsbench_batch_%1").arg(QDateTime::currentMSecsSinceEpoch());
  int i = 0;
  for (auto _ : state) {
    WriteBatch batch = db->batch();
    for (int j = 0; j < 500; ++j)
      batch.set(db->document(collection + QStringLiteral("/d%1").arg(i++)), {{"i", i}});
    await(batch.commit());
  }
  state.counters["docs_per_s"] =
      benchmark::Counter(500.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommitBatchOf500)->Iterations(10)->Unit(benchmark::kMillisecond);

// --- the cache
// -------------------------------------------------------------------------------------------------

constexpr int kCached = 10000;
const DatabaseId kDb{QStringLiteral("bench"), QStringLiteral("(default)")};

std::shared_ptr<Firestore> offlineClient(const QString& dir, testing::MemoryDatastore& server) {
  Settings settings;
  settings.persistenceEnabled = true;
  settings.cacheDirectory = dir;
  return Firestore::create(
      kDb, settings, std::make_unique<StaticCredentialsProvider>(QStringLiteral("u"), QStringLiteral("t")),
      std::make_unique<testing::MemoryConnection>(server));
}

struct CacheFixture {
  QTemporaryDir dir;
  testing::MemoryDatastore server{kDb};
  QString folder;
  CacheFixture() {
    server.setOnline(false);
    folder = offlineClient(dir.path(), server)->cacheFolder();
    {
      LevelDbPersistence p(folder, kDb);
      for (int i = 0; i < kCached; ++i) {
        p.remoteDocuments().add(
            Document::found(DocumentKey::fromPathString(QStringLiteral("msgs/m%1").arg(i, 5, 10, QChar('0'))),
                            Timestamp(1700000000, i),
                            {{"text", QStringLiteral("message number %1 with some text").arg(i)},
                             {"at", Timestamp(1700000000 + i, 0)},
                             {"author", QStringLiteral("user%1").arg(i % 17)},
                             {"n", i}}));
      }
    }
    // The first open after the writes replays LevelDB's log into a table, once: done here, so that neither
    // the client nor the raw scan it is compared with pays for it in a measured round.
    leveldb::DB* settled = nullptr;
    if (leveldb::DB::Open(leveldb::Options(), folder.toStdString(), &settled).ok())
      std::unique_ptr<leveldb::DB>{settled}.reset();
  }
};

// The raw LevelDB figures: open and one scan (with the client's read options: no block cache filled), then
// the mean of `warmRounds` scans on the open database after an untimed one filled its block cache.
double rawScanMs(const QString& folder, int warmRounds, double* coldMs) {
  auto scan = [](leveldb::DB& db, bool fillCache) {
    leveldb::ReadOptions options;
    options.fill_cache = fillCache;
    size_t bytes = 0;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(options));
    for (it->Seek("d|msgs"); it->Valid() && it->key().starts_with("d|msgs"); it->Next())
      bytes += it->value().size();
    benchmark::DoNotOptimize(bytes);
  };
  leveldb::DB* raw = nullptr;
  const auto start = Clock::now();
  const leveldb::Status opened = leveldb::DB::Open(leveldb::Options(), folder.toStdString(), &raw);
  if (!opened.ok()) {
    qWarning("raw LevelDB open failed: %s", opened.ToString().c_str());
    return 0;
  }
  std::unique_ptr<leveldb::DB> db(raw);
  scan(*db, false);
  *coldMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  scan(*db, true);
  const auto warmStart = Clock::now();
  for (int r = 0; r < warmRounds; ++r)
    scan(*db, true);
  return std::chrono::duration<double, std::milli>(Clock::now() - warmStart).count() /
         std::max(1, warmRounds);
}

// The client's cold read: a new client on the cache folder, opened and queried from the cache to the
// snapshot; then the same query again on the warm client.
struct ClientRead {
  double coldMs = 0;
  double warmMs = 0;
  int size = 0;
};
ClientRead clientReadMs(CacheFixture& fixture) {
  ClientRead out;
  const auto start = Clock::now();
  auto db = offlineClient(fixture.dir.path(), fixture.server);
  auto read = [&]() -> QCoro::Task<QuerySnapshot> { return db->collection("msgs").get(Source::Cache); };
  bool done = false;
  std::optional<QuerySnapshot> snap;
  auto run = [](QCoro::Task<QuerySnapshot> t, std::optional<QuerySnapshot>* out,
                bool* flag) -> QCoro::Task<void> {
    out->emplace(co_await std::move(t));
    *flag = true;
  };
  run(read(), &snap, &done);
  waitUntil([&] { return done; });
  out.size = static_cast<int>(snap->size());
  out.coldMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  done = false;
  const auto warmStart = Clock::now();
  run(read(), &snap, &done);
  waitUntil([&] { return done; });
  out.warmMs = std::chrono::duration<double, std::milli>(Clock::now() - warmStart).count();
  snap.reset();  // snapshots keep their client, and the client its cache, alive
  return out;
}

void BM_CachedRead10k(benchmark::State& state) {
  CacheFixture fixture;
  std::vector<double> coldMs, warmMs, coldRatio, warmRatio;
  int round = 0;
  for (auto _ : state) {
    // Both sides start alike: the files in the page cache (written by the fixture, read by every round) and
    // LevelDB opened anew. The order alternates, so that neither always runs second, on CPU caches and a heap
    // the other just warmed or littered with frees.
    ClientRead client;
    double rawCold = 0, rawWarm = 0;
    auto measureClient = [&] { client = clientReadMs(fixture); };
    auto measureRaw = [&] { rawWarm = rawScanMs(fixture.folder, 2, &rawCold); };
    if (round++ % 2 == 0) {
      measureClient();
      measureRaw();
    } else {
      measureRaw();
      measureClient();
    }
    if (client.size != kCached)
      state.SkipWithError("wrong number of cached documents");
    coldMs.push_back(client.coldMs);
    warmMs.push_back(client.warmMs);
    coldRatio.push_back(client.coldMs / rawCold);
    warmRatio.push_back(client.warmMs / rawWarm);
    state.SetIterationTime(client.coldMs / 1000);
  }
  // Each round's ratio is taken against the raw scan of the same round; medians, with the spread of rounds.
  state.counters["cold_ms"] = median(coldMs);
  state.counters["warm_ms"] = median(warmMs);
  state.counters["cold_vs_raw_leveldb"] = median(coldRatio);
  state.counters["cold_vs_raw_min"] = *std::min_element(coldRatio.begin(), coldRatio.end());
  state.counters["cold_vs_raw_max"] = *std::max_element(coldRatio.begin(), coldRatio.end());
  state.counters["warm_vs_raw_leveldb"] = median(warmRatio);
  state.counters["warm_vs_raw_min"] = *std::min_element(warmRatio.begin(), warmRatio.end());
  state.counters["warm_vs_raw_max"] = *std::max_element(warmRatio.begin(), warmRatio.end());
}
BENCHMARK(BM_CachedRead10k)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// The client's own share of a large result, without the emulator: the in-memory server answers at once, so
// the time is the client's decoding, caching and view building, and the stall its longest event-loop turn.
void BM_ClientFirstSnapshot10k(benchmark::State& state) {
  testing::MemoryDatastore server(kDb);
  for (int i = 0; i < kCached; ++i) {
    server.setDocument(QStringLiteral("msgs/m%1").arg(i, 5, 10, QChar('0')),
                       {{"text", QStringLiteral("message number %1 with some text").arg(i)}, {"n", i}});
  }
  double stallMs = 0, totalMs = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    Settings settings;
    settings.persistenceEnabled = state.range(0) != 0;
    settings.cacheDirectory = dir.path();
    auto db = Firestore::create(kDb, settings, nullptr, std::make_unique<testing::MemoryConnection>(server));
    int size = -1;
    auto lastTick = Clock::now();
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - lastTick).count());
      lastTick = now;
    });
    ticker.start();
    const auto start = Clock::now();
    lastTick = start;
    auto reg =
        db->collection("msgs").addSnapshotListener([&](const QuerySnapshot& s, const FirestoreException*) {
          if (!s.metadata().isFromCache())
            size = s.size();
        });
    waitUntil([&] { return size >= 0; });
    const auto end = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(end - lastTick).count());
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    state.SetIterationTime(ms / 1000);
    stallMs = std::max(stallMs, longest);
    totalMs += ms;
  }
  state.counters["first_snapshot_ms"] = totalMs / static_cast<double>(state.iterations());
  state.counters["longest_ui_stall_ms"] = stallMs;
}
BENCHMARK(BM_ClientFirstSnapshot10k)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

size_t heapBytes() {
  return mallinfo2().uordblks;
}

void BM_MemoryPer10kCachedDocuments(benchmark::State& state) {
  CacheFixture fixture;
  for (auto _ : state) {
    auto db = offlineClient(fixture.dir.path(), fixture.server);
    const size_t before = heapBytes();
    std::optional<QuerySnapshot> snap;
    auto reg = db->collection("msgs").addSnapshotListener(
        [&](const QuerySnapshot& s, const FirestoreException*) { snap = s; });
    waitUntil([&] { return snap && snap->size() == kCached; });
    snap.reset();  // what stays is the listener's view over the cache
    QCoreApplication::processEvents();
    state.counters["heap_bytes_per_10k_docs"] = static_cast<double>(heapBytes() - before);
  }
}
BENCHMARK(BM_MemoryPer10kCachedDocuments)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryPerListener(benchmark::State& state) {
  constexpr int kListeners = 500;
  for (auto _ : state) {
    testing::MemoryDatastore server(kDb);
    for (int i = 0; i < kListeners; ++i)
      server.setDocument(QStringLiteral("people/p%1").arg(i), {{"name", "Person"}, {"i", i}});
    Settings settings;
    settings.persistenceEnabled = false;
    auto db = Firestore::create(kDb, settings, nullptr, std::make_unique<testing::MemoryConnection>(server));
    const size_t before = heapBytes();
    int snapshots = 0;
    std::vector<ListenerRegistration> regs;
    for (int i = 0; i < kListeners; ++i) {
      regs.push_back(
          db->document(QStringLiteral("people/p%1").arg(i))
              .addSnapshotListener([&](const DocumentSnapshot&, const FirestoreException*) { ++snapshots; }));
    }
    waitUntil([&] { return snapshots >= kListeners; });
    QCoreApplication::processEvents();
    state.counters["heap_bytes_per_listener"] = static_cast<double>(heapBytes() - before) / kListeners;
  }
}
BENCHMARK(BM_MemoryPerListener)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fb::firestore

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
