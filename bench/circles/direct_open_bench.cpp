// DirectMessages::open against the local backend with 50 and 200 inbox entries, none of them a direct circle
// with the person (the search reads every entry before it creates), against one confirmed read of the inbox
// in the same run. Needs a running local backend: LARKSPAN_BACKEND_CONFIG names its configuration.
#include "bench/support/ratio_reporter.h"
#include "core/desktop/windows_functions.h"
#include "features/circles/data/firebase_circle_repository.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/domain/direct_messages.h"
#include "features/circles/providers/first_value.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/state/provider_container.h"
#include "tests/integration/backend/support/member_clients.h"
#include "tests/support/task_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

namespace larkspan {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Account;
using testing::LocalBackend;

// Created on the first call and then shared by every helper and both benchmarks, so all of them
// talk to the same backend.
LocalBackend& backend() {
  static LocalBackend instance;
  return instance;
}

using namespace testing::fields;

// Waits until the write is done, so the documents of a setup are written strictly one after
// another.
void write(const QString& path, const QJsonObject& fields) {
  testing::run(backend().writeDocument(path, fields));
}

Account member(const QString& email) {
  return testing::run(backend().verifiedMember(email, "correct-horse-7", email.section('@', 0, 0)));
}

// Each call builds a new database client with the given cache folder. Passing a different folder
// gives a reader that doesn't share the first client's cache.
std::shared_ptr<CircleRepository> repositoryOf(const Account& who, const QString& cacheDir) {
  return std::make_shared<FirebaseCircleRepository>(testing::memberDatabase(backend(), who, cacheDir),
                                                    testing::memberFunctions(backend(), who));
}

// A member with `entries` group circles in the inbox and one connection to message.
struct Setup {
  Account ann;
  Account bob;
  std::shared_ptr<CircleRepository> repository;
  QTemporaryDir dir;

  // Wipes the backend first, so the inbox holds exactly the requested number of entries and no
  // direct circle is left from an earlier run. Then come the two accounts, a connection in each
  // direction and three documents per circle: 50 entries make 152 writes, 200 make 602.
  explicit Setup(int entries) {
    testing::run(backend().wipe());
    ann = member("ann@larkspan.test");
    bob = member("bob@larkspan.test");
    for (const auto& [a, b] : {std::pair{ann, bob}, std::pair{bob, ann}})
      write(QStringLiteral("users/%1/connections/%2").arg(a.uid, b.uid),
            {{"otherUid", text(b.uid)}, {"since", now()}, {"source", text("contacts")}});
    for (int i = 0; i < entries; ++i) {
      const QString id = QStringLiteral("Group%1").arg(i, 15, 10, QLatin1Char('0'));
      // isDirect is false in every circle, so the search for a direct circle can't stop early at
      // one of them. Integers travel as text in this Firestore format, hence "2" in quotes.
      write(QStringLiteral("circles/%1").arg(id), {{"name", text(id)},
                                                   {"isDirect", QJsonObject{{"booleanValue", false}}},
                                                   {"memberCount", QJsonObject{{"integerValue", "2"}}},
                                                   {"createdAt", timeAgo(i)}});
      write(QStringLiteral("circles/%1/members/%2").arg(id, ann.uid),
            {{"uid", text(ann.uid)}, {"joinedAt", timeAgo(i)}});
      write(QStringLiteral("users/%1/circles/%2").arg(ann.uid, id),
            {{"name", text(id)}, {"updatedAt", timeAgo(i)}});
    }
    // The client is made after all the writes, so its cache folder starts out empty.
    repository = repositoryOf(ann, dir.path());
  }
};

void openDirect(benchmark::State& bench, int entries) {
  // Must come before Setup, whose first step already sends a request to the backend.
  if (!backend().valid()) {
    bench.SkipWithError("LARKSPAN_BACKEND_CONFIG names no running local backend");
    return;
  }
  for (auto _ : bench) {
    // The whole setup stays off the benchmark's clock. After ResumeTiming that clock covers both
    // opens and the baseline read together, so the separate figures are in the counters.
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
    // The first open finds no direct circle among the entries and has to create one. The second,
    // for the same person, should come back with that circle's id.
    const QString created = testing::run(direct->open(setup.bob.uid, "Bob"));
    const auto first = Clock::now();
    const QString found = testing::run(direct->open(setup.bob.uid, "Bob"));
    const auto second = Clock::now();
    // One confirmed read of the inbox, the baseline of a single round trip.
    auto fresh = repositoryOf(setup.ann, setup.dir.path() + "/b");
    // Starts after the new client object is built, so its construction isn't counted as part of
    // the read.
    const auto readStart = Clock::now();
    testing::run(firstValue(fresh->watchInbox(setup.ann.uid, true)));
    const auto readEnd = Clock::now();
    // Differing ids would mean that the second call opened another circle, and find_again_ms would
    // then time a creation instead of a search.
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
// A single iteration, since each one wipes and refills the backend and overwrites the counters.
BENCHMARK(BM_DirectOpen50)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectOpen200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  // Everything here waits on network tasks and shows no window, so a core application with its
  // event loop is enough.
  return larkspan::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
