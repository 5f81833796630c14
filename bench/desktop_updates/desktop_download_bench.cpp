// Downloading a 200 MiB installer from a loopback server: the rise in peak memory (the download streams to
// disk, so it should stay near the read buffer, not the file's size) and the rate against curl fetching the
// same file from the same server in the same run. The server runs in a child process, so its own buffers
// do not count.
#include "bench/support/peak_memory.h"
#include "core/desktop/desktop_updates.h"
#include "tests/unit/desktop_updates/support/loopback_file_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>

namespace {

// Compares the updater's download of one generated installer with curl's, in speed and in memory
// growth. The executable plays two roles: run normally it is the benchmark, and run with --serve
// it serves one file and prints its port. The fixture writes and hashes the file, starts the
// second role as a child and reads the port back. The benchmark then fetches the same URL with
// curl first and the updater second, driving the updater's coroutine through a local event loop.
constexpr qint64 kSize = 200LL * 1024 * 1024;
const QString kPath = QStringLiteral("/larkspan-h7w2k-downloads/windows/Larkspan-Setup-14.exe");

using larkspan::bench::currentRssKiB;
using larkspan::bench::peakRssKiB;
using larkspan::bench::resetPeakRss;

// The wrapper turns both outcomes into plain locals, so a failure also ends the loop and is
// rethrown to the caller. Events have to be pumped here because nothing else runs the loop; after
// 120 seconds without a result it throws.
template <class T>
T runToEnd(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr failure;
  bool done = false;
  auto wrapper = [&]() -> QCoro::Task<> {
    try {
      value = co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  };
  auto running = wrapper();
  const QDeadlineTimer deadline(120000);
  while (!done && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  if (failure)
    std::rethrow_exception(failure);
  if (!done)
    throw std::runtime_error("timed out");
  return *value;
}

struct Served {
  QTemporaryDir dir;
  QString file;
  QString sha256;
  QProcess server;
  quint16 port = 0;

  // A port of 0 means the child did not report one within ten seconds; callers must check it
  // before using url().
  Served() {
    file = dir.filePath(QStringLiteral("installer.bin"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, '\0');
    for (qint64 i = 0; i < kSize / block.size(); ++i) {
      // Stamps one byte per 4096 so that the blocks differ. As j is a multiple of 256, the byte
      // kept is that of i: in block 3, j = 4096 gives 4099, stored as 3.
      for (int j = 0; j < block.size(); j += 4096)
        block[j] = char(i + j);
      out.write(block);
      hash.addData(block);
    }
    out.close();
    sha256 = QString::fromLatin1(hash.result().toHex());
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), file});
    server.waitForReadyRead(10000);
    port = quint16(server.readLine().trimmed().toUInt());
  }
  // The child has to be gone before the members are destroyed, since dir then deletes the file it
  // serves.
  ~Served() {
    server.kill();
    server.waitForFinished(5000);
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(kPath)); }
};

void BM_DownloadInstaller(benchmark::State& state) {
  Served served;
  if (!served.port) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  QTemporaryDir temp;
  double curlSeconds = 0;
  double oursSeconds = 0;
  qint64 peakRiseKiB = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    QProcess curl;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                        temp.filePath(QStringLiteral("curl.bin")), served.url().toString()});
    curl.waitForFinished(120000);
    curlSeconds = timer.nsecsElapsed() / 1e9;
    if (curl.exitCode() != 0) {
      state.SkipWithError("curl failed");
      return;
    }

    larkspan::DesktopUpdater::Services services;
    services.temporaryFolder = [&temp] { return temp.path(); };
    larkspan::DesktopUpdater updater(
        larkspan::desktopUpdateFeed(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(served.port)),
                                    QStringLiteral("larkspan-h7w2k"), QStringLiteral("Brightholm"), 13),
        services);
    const larkspan::DesktopRelease release{QStringLiteral("1.0.14"), 14, served.url(), served.sha256};
    // Reset after curl and the fixture have run, so their peaks do not count towards the
    // download's rise.
    resetPeakRss();
    const qint64 before = currentRssKiB();
    timer.restart();
    const QString file = runToEnd(updater.download(release, {}));
    oursSeconds = timer.nsecsElapsed() / 1e9;
    peakRiseKiB = peakRssKiB() - before;
    if (QFile(file).size() != kSize)
      state.SkipWithError("the saved installer has the wrong size");
    QFile::remove(file);
  }
  const double mib = double(kSize) / (1024 * 1024);
  state.counters["ours_MiB_per_s"] = mib / oursSeconds;
  state.counters["curl_MiB_per_s"] = mib / curlSeconds;
  // Equals our rate divided by curl's: 0.5 s for curl against 1 s for ours gives 0.5, and above 1
  // means ours was faster.
  state.counters["rate_vs_curl"] = curlSeconds / oursSeconds;
  state.counters["peak_rss_rise_MiB"] = double(peakRiseKiB) / 1024;
}
// The single iteration's reported time covers both downloads, so the comparison has to be read
// from the counters.
BENCHMARK(BM_DownloadInstaller)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && QByteArray(argv[1]) == "--serve") {
    larkspan::testing::LoopbackFileServer server;
    larkspan::testing::FileRoute route;
    route.file = QString::fromLocal8Bit(argv[2]);
    server.route(kPath, route);
    // The route is already registered when the port goes out, and endl flushes it, as a piped
    // stdout would otherwise hold it back while the parent waits.
    std::cout << server.port() << std::endl;
    return app.exec();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
