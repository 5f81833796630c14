// Start-up cost of the signed-in session (restore it and have a valid ID token) and the cost of asking for a
// cached ID token, each against a bare HTTP round trip to a loopback server measured in the same run. The
// server stands in for the Secure Token and Identity Toolkit APIs; the session is kept by the key file
// storage (AES-256-GCM on disk), as on a Linux desktop without a secret service, or in memory to show the
// storage's share.
#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "platform/firebase/app/http.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/id_token.h"
#include "platform/firebase/auth/rest_auth_backend.h"
#include "platform/plugins/secure_key_storage_file.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <chrono>

namespace {

using namespace larkspan::testing;
using SteadyClock = std::chrono::steady_clock;

const QString kSessionKey = QStringLiteral("fb.auth.session:test-api-key:[DEFAULT]");

double baselineRoundTripUs = 0;

QByteArray json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString idTokenAt(const QDateTime& now) {
  return fb::auth::unsignedJwt({{"sub", "u1"},
                                {"user_id", "u1"},
                                {"email", "ada@x.test"},
                                {"email_verified", true},
                                {"iat", now.toSecsSinceEpoch()},
                                {"exp", now.toSecsSinceEpoch() + 3600},
                                {"auth_time", now.toSecsSinceEpoch()},
                                {"firebase", QJsonObject{{"sign_in_provider", "password"}}}});
}

// The token and account APIs, answering at once.
struct FakeService {
  FakeService() {
    server.setHandler([this](const RecordedRequest& request) {
      if (request.path().endsWith("/token")) {
        return ScriptedReply::json(200, json({{"user_id", "u1"},
                                              {"id_token", idTokenAt(clock.now())},
                                              {"refresh_token", "refresh-1"},
                                              {"expires_in", "3600"}}));
      }
      if (request.path().endsWith("accounts:lookup")) {
        return ScriptedReply::json(
            200,
            json({{"users", QJsonArray{QJsonObject{
                                {"localId", "u1"},
                                {"email", "ada@x.test"},
                                {"emailVerified", true},
                                {"providerUserInfo", QJsonArray{QJsonObject{{"providerId", "password"},
                                                                            {"rawId", "ada@x.test"}}}}}}}}));
      }
      if (request.path().endsWith("accounts:signInWithPassword")) {
        return ScriptedReply::json(200, json({{"localId", "u1"},
                                              {"idToken", idTokenAt(clock.now())},
                                              {"refreshToken", "refresh-1"},
                                              {"expiresIn", "3600"}}));
      }
      return ScriptedReply::json(200, R"({"ok":true})");
    });
    app = testApp(fb::ServiceEndpoints{.authEmulatorHost = server.hostAndPort()});
    backend = std::make_shared<fb::auth::RestAuthBackend>(network, app);
  }

  std::unique_ptr<fb::auth::Auth> makeAuth(plugins::SecureKeyStorage* storage) {
    return std::make_unique<fb::auth::Auth>(app, backend, storage, &clock);
  }

  // Saves a session whose token is still good, and returns its bytes.
  QByteArray savedSession(plugins::SecureKeyStorage& storage) {
    auto auth = makeAuth(&storage);
    run(auth->signInWithEmailAndPassword("ada@x.test", "correct-horse"));
    auth.reset();
    spinEventLoop();
    return *run(storage.read(kSessionKey));
  }

  void settle() {
    // The background check of a restored session: let its lookup finish outside the measured time.
    spinUntil([&] { return false; }, std::chrono::milliseconds(2));
  }

  LoopbackHttpServer server;
  QNetworkAccessManager network;
  ManualClock clock;
  std::shared_ptr<fb::App> app;
  std::shared_ptr<fb::auth::RestAuthBackend> backend;
};

FakeService& service() {
  static FakeService instance;
  return instance;
}

void BM_LoopbackHttpRoundTrip(benchmark::State& state) {
  FakeService& fake = service();
  const QNetworkRequest request(fake.server.url("/ping"));
  double totalUs = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const fb::http::Response response =
        run(fb::http::send(fake.network, request, "POST", "{}", std::chrono::seconds(5)));
    const double us = std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    if (response.status != 200)
      state.SkipWithError("the loopback server did not answer");
    state.SetIterationTime(us / 1e6);
    totalUs += us;
  }
  baselineRoundTripUs = totalUs / double(state.iterations());
  state.counters["round_trip_us"] = baselineRoundTripUs;
}
BENCHMARK(BM_LoopbackHttpRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// Restore at start-up and the first valid ID token. Arg 0: the saved token is still good (no round trip).
// Arg 1: it has expired (one refresh over the loopback server, and the refreshed session saved again).
template <bool kKeyFile>
void BM_RestoreSessionAndFirstToken(benchmark::State& state) {
  FakeService& fake = service();
  QTemporaryDir folder;
  plugins::KeyFileSecureKeyStorage fileStorage(folder.path() + "/secrets");
  plugins::MemorySecureKeyStorage memoryStorage;
  plugins::SecureKeyStorage& storage =
      kKeyFile ? static_cast<plugins::SecureKeyStorage&>(fileStorage) : memoryStorage;
  const QByteArray saved = fake.savedSession(storage);
  const bool expired = state.range(0) == 1;
  if (expired)
    fake.clock.advance(7200);

  double totalUs = 0;
  for (auto _ : state) {
    run(storage.write(kSessionKey, saved));
    const auto start = SteadyClock::now();
    auto auth = fake.makeAuth(&storage);
    run(auth->restoreSession());
    const QString token = run(auth->getIdToken());
    const double us = std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    if (token.isEmpty())
      state.SkipWithError("no token");
    state.SetIterationTime(us / 1e6);
    totalUs += us;
    fake.settle();
  }
  if (expired)
    fake.clock.advance(-7200);
  const double meanUs = totalUs / double(state.iterations());
  state.counters["restore_us"] = meanUs;
  if (baselineRoundTripUs > 0)
    state.counters["x_round_trip"] = meanUs / baselineRoundTripUs;
}
BENCHMARK_TEMPLATE(BM_RestoreSessionAndFirstToken, true)
    ->Name("BM_RestoreSessionAndFirstToken/key_file")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK_TEMPLATE(BM_RestoreSessionAndFirstToken, false)
    ->Name("BM_RestoreSessionAndFirstToken/memory")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

QCoro::Task<void> askOnce(fb::auth::Auth& auth, bool decode) {
  if (decode) {
    benchmark::DoNotOptimize(co_await auth.getIdTokenResult());
  } else {
    benchmark::DoNotOptimize(co_await auth.getIdToken());
  }
}

// getIdToken (and getIdTokenResult, which decodes the claims) while the cached token is good: no round trip.
void BM_CachedIdToken(benchmark::State& state) {
  FakeService& fake = service();
  plugins::MemorySecureKeyStorage storage;
  fake.savedSession(storage);
  auto auth = fake.makeAuth(&storage);
  run(auth->restoreSession());
  fake.settle();
  const bool decode = state.range(0) == 1;
  const auto start = SteadyClock::now();
  for (auto _ : state)
    askOnce(*auth, decode);  // completes before it returns: the token is cached
  const double meanNs = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() /
                        double(state.iterations());
  state.counters["call_ns"] = meanNs;
  if (baselineRoundTripUs > 0)
    state.counters["x_round_trip"] = meanNs / (baselineRoundTripUs * 1000);
}
BENCHMARK(BM_CachedIdToken)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
