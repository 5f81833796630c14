// The cost of a callable function over a bare QNetworkAccessManager POST of the same body to the same
// loopback server, measured in the same run: per call (p50, p95) and 50 calls at once.

#include "bench/support/ratio_reporter.h"
#include "core/desktop/windows_functions.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <benchmark/benchmark.h>

#include <qcoro/qcoronetworkreply.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <vector>

namespace {

using larkspan::testing::LoopbackHttpServer;
using larkspan::testing::ScriptedReply;

constexpr int kConcurrent = 50;

// The server and the network manager are built before the constructor body, which needs the
// server's address. Both kinds of call share one manager, so neither gains from a different
// connection setup.
struct Fixture {
  Fixture() {
    server.setHandler([](const larkspan::testing::RecordedRequest&) {
      return ScriptedReply::json(200,
                                 R"({"result":{"echo":"hello","uid":null,"region":"australia-southeast1"}})");
    });
    // The token coroutine finishes without suspending, so obtaining the token adds no round trip
    // to a call.
    functions = larkspan::WindowsFunctions::create(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("bench-token"); }, "demo-bench",
        {.network = network,
         .region = "australia-southeast1",
         .host = larkspan::FunctionsHost{.emulatorHost = server.hostAndPort()}});
  }

  // The callable and its arguments live in the coroutine frame, so they last until the awaited
  // call has finished.
  QCoro::Task<void> adapterCall() {
    const larkspan::WindowsCallable ping = functions->httpsCallable(QStringLiteral("ping"));
    QVariantMap arguments;
    arguments.insert(QStringLiteral("echo"), QStringLiteral("hello"));
    co_await ping.call(arguments);
  }

  // Takes its URL from the same functions object and sends the same token, so the difference
  // between the two calls is the adapter's own work.
  QCoro::Task<void> bareCall() {
    QNetworkRequest request(functions->endpoint(QStringLiteral("ping")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Authorization", "Bearer bench-token");
    QNetworkReply* reply = network->post(request, QByteArray(R"({"data":{"echo":"hello"}})"));
    co_await qCoro(reply).waitForFinished();
    // Reads the body but does not parse it; decoding the JSON is left out of the baseline.
    reply->readAll();
    // The caller has to dispose of a reply; otherwise thousands of them would pile up on the
    // manager during the run.
    reply->deleteLater();
  }

  LoopbackHttpServer server;
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
  std::shared_ptr<larkspan::WindowsFunctions> functions;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Sorts its own copy and picks by rank: with 2000 values, 0.50 gives index 1000 and 0.95 gives
// index 1900. The cap keeps a p of 1 inside the array. Needs at least one value.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// The call is a template argument, so the bare post and the callable run through an identical
// loop.
template <QCoro::Task<void> (Fixture::*Call)()>
void perCall(benchmark::State& state) {
  Fixture& f = fixture();
  larkspan::testing::run((f.*Call)());  // warm the connection
  std::vector<double> micros;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    larkspan::testing::run((f.*Call)());
    // Microseconds for the percentiles, then seconds for the library: 1,500,000 ns becomes 1500 us
    // and 0.0015 s.
    const double us = timer.nsecsElapsed() / 1000.0;
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p95_us"] = percentile(micros, 0.95);
}

// Awaits the tasks one after another, yet takes only as long as the slowest, because QCoro tasks
// start running when they are created. Taking the vector by value keeps them alive in this frame.
QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks) {
  for (auto& task : tasks)
    co_await std::move(task);
}

template <QCoro::Task<void> (Fixture::*Call)()>
void concurrent(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // The clock already runs here, so starting the 50 calls counts as well as waiting for them.
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < kConcurrent; ++i)
      tasks.push_back((f.*Call)());
    larkspan::testing::run(all(std::move(tasks)));
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
  // The library divides this total by the measured time: 50 iterations of 50 calls make 2500
  // calls, and 5 seconds would give 500 per second.
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kConcurrent, benchmark::Counter::kIsRate);
}

// Manual time makes the library report the values given to SetIterationTime, which leave out its
// own loop and the bookkeeping of samples.
BENCHMARK(perCall<&Fixture::bareCall>)->Name("BarePost/per_call")->UseManualTime()->Iterations(2000);
BENCHMARK(perCall<&Fixture::adapterCall>)->Name("Callable/per_call")->UseManualTime()->Iterations(2000);
BENCHMARK(concurrent<&Fixture::bareCall>)->Name("BarePost/50_at_once")->UseManualTime()->Iterations(50);
BENCHMARK(concurrent<&Fixture::adapterCall>)->Name("Callable/50_at_once")->UseManualTime()->Iterations(50);

}  // namespace

// A QCoreApplication is enough, as networking needs an event loop but no windows.
int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
