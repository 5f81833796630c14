// Against the running local backend (LARKSPAN_BACKEND_CONFIG, as scripts/backend writes it): a connection
// request accepted by one member until the other member's live list of connections shows it, against the
// baseline of a document written by the administrator until the same member's live list shows it.
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start --fresh &&
//     LARKSPAN_BACKEND_CONFIG=backend/config/local.json build/bench/connections/connections_backend_bench;
//     scripts/backend stop'

#include "bench/support/ratio_reporter.h"
#include "features/connections/domain/contact_hashing.h"
#include "tests/integration/connections/connections_backend_support.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <benchmark/benchmark.h>

namespace {

using namespace larkspan;
using namespace larkspan::testing;

// False also while no snapshot has arrived, so an unloaded list looks the same as one without the
// uid. Both benchmarks therefore wait for a first snapshot before they rely on it.
bool shows(const Live<Connection>& live, const QString& uid) {
  return live.latest && std::any_of(live.latest->begin(), live.latest->end(),
                                    [&uid](const Connection& c) { return c.otherUid == uid; });
}

struct Pair {
  Pair() {
    // Wiped before the two members are created, so documents of an earlier run cannot appear in
    // their lists. A throw here leaves the static in pair() unbuilt.
    if (!QCoro::waitFor(site.backend.wipe()))
      throw std::runtime_error("the local backend is not running");
    ann = site.member("ann@larkspan.test", "Ann");
    bob = site.member("bob@larkspan.test", "Bob");
  }
  ConnectionsBackend site;
  Member ann;
  Member bob;
};

// Built on the first call and shared by both benchmarks, so the wipe and the two sign-ups stay
// outside their timed loops.
Pair& pair() {
  static Pair instance;
  return instance;
}

void BM_AcceptSeenByTheOther(benchmark::State& state) {
  Pair& p = pair();
  Live<Connection> annSees(p.ann.repository->watchConnections(p.ann.uid));
  // Without this wait, the check below that Bob is gone would pass at once on a list that has not
  // loaded.
  fb::firestore::testing::waitUntil([&] { return annSees.latest.has_value(); }, 30000);
  for (auto _ : state) {
    state.PauseTiming();
    // Undoes the accept of the previous iteration, since Bob must be absent before he can newly
    // appear.
    run(p.bob.repository->removeConnection(p.ann.uid));
    // Ann's live list has to drop Bob before the clock runs again; a stale entry would end the
    // timed wait immediately.
    fb::firestore::testing::waitUntil([&] { return !shows(annSees, p.bob.uid); }, 30000);
    const QString requestId =
        run(p.ann.repository->sendConnectionRequest(p.bob.uid, ConnectionSource::contacts)).requestId;
    // Only the accept call and its arrival in Ann's list are timed, not the removal or the new
    // request.
    state.ResumeTiming();
    run(p.bob.repository->respondToRequest(requestId, true));
    fb::firestore::testing::waitUntil([&] { return shows(annSees, p.bob.uid); }, 30000);
  }
}
BENCHMARK(BM_AcceptSeenByTheOther)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_AdminWriteSeenByTheMember(benchmark::State& state) {
  Pair& p = pair();
  Live<Connection> annSees(p.ann.repository->watchConnections(p.ann.uid));
  fb::firestore::testing::waitUntil([&] { return annSees.latest.has_value(); }, 30000);
  int n = 0;
  for (auto _ : state) {
    // A fresh uid each time, baseline1 to baseline10, so an entry from an earlier iteration cannot
    // satisfy the wait.
    const QString other = QStringLiteral("baseline%1").arg(++n);
    p.site.writeDocument(QStringLiteral("users/%1/connections/%2").arg(p.ann.uid, other),
                         {{"otherUid", ConnectionsBackend::text(other)},
                          {"since", ConnectionsBackend::now()},
                          {"source", ConnectionsBackend::text("contacts")}});
    fb::firestore::testing::waitUntil([&] { return shows(annSees, other); }, 30000);
  }
}
// Real time, because the run mostly waits on the backend and CPU time would leave that out.
BENCHMARK(BM_AdminWriteSeenByTheMember)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_AcceptSeenByTheOther", "BM_AdminWriteSeenByTheMember"}});
}
