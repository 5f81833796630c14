// DirectMessages::open against the local backend with 50 and 200 inbox entries, none of them a direct circle
// with the person (the search reads every entry before it creates), against one confirmed read of the inbox
// in the same run. Needs a running local backend: LARKSPAN_BACKEND_CONFIG names its configuration.
#include "core/desktop/windows_functions.h"
#include "features/circles/data/firebase_circle_repository.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/domain/direct_messages.h"
#include "features/circles/providers/first_value.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/state/provider_container.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>

namespace larkspan {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Account;
using testing::LocalBackend;

LocalBackend& backend() {
  static LocalBackend instance;
  return instance;
}

void write(const QString& path, const QJsonObject& fields) {
  testing::HttpRequest request{
      .method = "PATCH",
      .url = backend().documentUrl(path),
      .headers = LocalBackend::owner() + testing::Headers{{"Content-Type", "application/json"}},
      .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()};
  testing::run(backend().send(request));
}

QJsonObject text(const QString& v) {
  return {{"stringValue", v}};
}
QJsonObject at(int secondsAgo) {
  return {
      {"timestampValue", QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs)}};
}

Account member(const QString& email) {
  const Account created = testing::run(backend().signUp(email, "correct-horse-7"));
  testing::run(backend().postJson(
      backend().authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update")
                            .arg(backend().projectId())),
      QJsonObject{{"localId", created.uid}, {"emailVerified", true}}, LocalBackend::owner()));
  write(QStringLiteral("users/%1/private/account").arg(created.uid), {{"joinedAt", at(0)}});
  write(QStringLiteral("users/%1").arg(created.uid),
        {{"displayName", text(email.section('@', 0, 0))}, {"createdAt", at(0)}});
  QUrl url = backend().authUrl("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
  url.setQuery("key=local");
  const auto reply = testing::run(backend().postJson(
      url, QJsonObject{{"email", email}, {"password", "correct-horse-7"}, {"returnSecureToken", true}}));
  return Account{created.uid, reply.json().value("idToken").toString()};
}

std::shared_ptr<CircleRepository> repositoryOf(const Account& who, const QString& cacheDir) {
  fb::firestore::Settings settings;
  settings.host = QStringLiteral("127.0.0.1:%1").arg(backend().port("firestore"));
  settings.sslEnabled = false;
  settings.persistenceEnabled = false;
  settings.cacheDirectory = cacheDir;
  auto database = fb::firestore::Firestore::create(
      fb::firestore::DatabaseId{backend().projectId(), QStringLiteral("(default)")}, settings,
      std::make_unique<fb::firestore::StaticCredentialsProvider>(who.uid, who.idToken));
  const QString token = who.idToken;
  IdTokenFunction tokens = [token]() -> QCoro::Task<QString> { co_return token; };
  auto functions = WindowsFunctions::create(
      tokens, backend().projectId(),
      {.region = backend().region(),
       .host =
           FunctionsHost{.domain = "unused",
                         .emulatorHost = QStringLiteral("127.0.0.1:%1").arg(backend().port("functions"))}});
  return std::make_shared<FirebaseCircleRepository>(database, functions);
}

// A member with `entries` group circles in the inbox and one connection to message.
struct Setup {
  Account ann;
  Account bob;
  std::shared_ptr<CircleRepository> repository;
  QTemporaryDir dir;

  explicit Setup(int entries) {
    testing::run(backend().wipe());
    ann = member("ann@larkspan.test");
    bob = member("bob@larkspan.test");
    for (const auto& [a, b] : {std::pair{ann, bob}, std::pair{bob, ann}})
      write(QStringLiteral("users/%1/connections/%2").arg(a.uid, b.uid),
            {{"otherUid", text(b.uid)}, {"since", at(0)}, {"source", text("contacts")}});
    for (int i = 0; i < entries; ++i) {
      const QString id = QStringLiteral("Group%1").arg(i, 15, 10, QLatin1Char('0'));
      write(QStringLiteral("circles/%1").arg(id), {{"name", text(id)},
                                                   {"isDirect", QJsonObject{{"booleanValue", false}}},
                                                   {"memberCount", QJsonObject{{"integerValue", "2"}}},
                                                   {"createdAt", at(i)}});
      write(QStringLiteral("circles/%1/members/%2").arg(id, ann.uid),
            {{"uid", text(ann.uid)}, {"joinedAt", at(i)}});
      write(QStringLiteral("users/%1/circles/%2").arg(ann.uid, id),
            {{"name", text(id)}, {"updatedAt", at(i)}});
    }
    repository = repositoryOf(ann, dir.path());
  }
};

void openDirect(benchmark::State& bench, int entries) {
  if (!backend().valid()) {
    bench.SkipWithError("LARKSPAN_BACKEND_CONFIG names no running local backend");
    return;
  }
  for (auto _ : bench) {
    bench.PauseTiming();
    Setup setup(entries);
    state::ProviderContainer container(
        nullptr,
        {circleRepositoryProvider.overrideWithValue(setup.repository),
         connectionUidProvider.overrideWithValue(setup.ann.uid),
         currentProfileProvider.overrideWithValue(Profile{.uid = setup.ann.uid, .displayName = "Ann"})});
    auto direct = container.notifier(directMessagesProvider);
    bench.ResumeTiming();
    const auto start = Clock::now();
    const QString created = testing::run(direct->open(setup.bob.uid, "Bob"));
    const auto first = Clock::now();
    const QString found = testing::run(direct->open(setup.bob.uid, "Bob"));
    const auto second = Clock::now();
    // One confirmed read of the inbox, the baseline of a single round trip.
    auto fresh = repositoryOf(setup.ann, setup.dir.path() + "/b");
    const auto readStart = Clock::now();
    testing::run(firstValue(fresh->watchInbox(setup.ann.uid, true)));
    const auto readEnd = Clock::now();
    if (created != found)
      bench.SkipWithError("the second open did not find the direct circle");
    bench.counters["create_ms"] = std::chrono::duration<double, std::milli>(first - start).count();
    bench.counters["find_again_ms"] = std::chrono::duration<double, std::milli>(second - first).count();
    bench.counters["one_inbox_read_ms"] =
        std::chrono::duration<double, std::milli>(readEnd - readStart).count();
  }
}

void BM_DirectOpen50(benchmark::State& bench) {
  openDirect(bench, 50);
}
void BM_DirectOpen200(benchmark::State& bench) {
  openDirect(bench, 200);
}
BENCHMARK(BM_DirectOpen50)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectOpen200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
