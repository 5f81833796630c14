// Hashing and normalising an address book of 101,000 contacts (the most one Google read delivers): on a
// worker thread as contact matching does it, with the longest gap between ticks of a 4 ms timer on the UI
// thread meanwhile; against the same work on the UI thread, and the bare SHA-256 of the same texts. Then
// the member's connection list of 1,000 documents read live from the in-memory document database.

#include "bench/support/ratio_reporter.h"
#include "core/theme/app_theme.h"
#include "features/circles/domain/circle.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/data/firebase_connection_repository.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"
#include "features/connections/presentation/people_screen.h"
#include "features/invites/domain/membership_providers.h"
#include "tests/support/task_support.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

using namespace larkspan;

constexpr int kContacts = 101'000;

QList<DeviceContact> addressBook() {
  QList<DeviceContact> contacts;
  contacts.reserve(kContacts);
  for (int i = 0; i < kContacts; ++i) {
    DeviceContact contact{QStringLiteral("Person %1").arg(i), {}, {}};
    contact.emails.append(QStringLiteral("  Person.%1@Example.COM ").arg(i));
    if (i % 2 == 0)
      contact.phones.append(QStringLiteral("04%1").arg(10'000'000 + i));
    contacts.append(std::move(contact));
  }
  return contacts;
}

const QList<DeviceContact>& book() {
  static const QList<DeviceContact> contacts = addressBook();
  return contacts;
}

// The longest gap between ticks of a 4 ms UI-thread timer while `work` runs on the event loop.
template <class Work>
qint64 longestStallMs(Work work) {
  QElapsedTimer sinceTick;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setInterval(4);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
  sinceTick.start();
  ticker.start();
  work();
  longest = std::max(longest, sinceTick.elapsed());
  return longest;
}

void BM_HashOnWorkerThread(benchmark::State& state) {
  book();  // made before the clock starts
  qint64 stall = 0;
  for (auto _ : state) {
    stall = std::max(stall, longestStallMs([] {
                       QList<HashedContact> hashed =
                           larkspan::testing::run(hashDeviceContactsInBackground(book(), QString("AU")));
                       benchmark::DoNotOptimize(hashed.size());
                       releaseInBackground(std::move(hashed));  // as contact matching lets it go
                     }));
  }
  state.counters["contacts"] = kContacts;
  state.counters["longest_ui_stall_ms"] = double(stall);
}
BENCHMARK(BM_HashOnWorkerThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HashOnUiThread(benchmark::State& state) {
  book();
  qint64 stall = 0;
  for (auto _ : state) {
    stall = std::max(stall, longestStallMs([] {
                       QTimer::singleShot(0, [] {});
                       const auto hashed = hashDeviceContacts(book(), QString("AU"));
                       benchmark::DoNotOptimize(hashed.size());
                     }));
  }
  state.counters["longest_ui_stall_ms"] = double(stall);
}
BENCHMARK(BM_HashOnUiThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Sha256Only(benchmark::State& state) {
  QStringList texts;
  for (int i = 0; i < kContacts; ++i)
    texts.append(QStringLiteral("person.%1@example.com").arg(i));
  for (int i = 0; i < kContacts; i += 2)
    texts.append(QStringLiteral("+614%1").arg(10'000'000 + i));
  for (auto _ : state)
    for (const QString& text : texts)
      benchmark::DoNotOptimize(contactHash(text));
}
BENCHMARK(BM_Sha256Only)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class ListFixture : public fb::firestore::testing::ClientFixture {
 public:
  void TestBody() override {}
  void store(const QString& path, const fb::firestore::MapValue& data) { server.setDocument(path, data); }
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
};

void BM_ThousandConnectionsFirstList(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ListFixture fixture;
    for (int i = 0; i < 1000; ++i)
      fixture.store(QStringLiteral("users/me/connections/u%1").arg(i),
                    fb::firestore::MapValue{{"otherUid", QStringLiteral("u%1").arg(i)},
                                            {"since", fb::firestore::Timestamp(1'700'000'000, 0)},
                                            {"source", "contacts"}});
    FirebaseConnectionRepository repository(fixture.db, nullptr);
    state.ResumeTiming();
    qsizetype delivered = 0;
    auto subscription = repository.watchConnections("me").listen(
        {[&delivered](QList<Connection> list) { delivered = list.size(); }, nullptr, nullptr});
    fb::firestore::testing::waitUntil([&] { return delivered == 1000; }, 30000);
    state.PauseTiming();
    subscription.cancel();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThousandConnectionsFirstList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// What the page reads of other areas, held still: no circle invitations, no membership, the claim done.
std::vector<state::Override> quietNeighbours() {
  return {circleInvitationsProvider.overrideWithValue(std::vector<CircleInvitation>{}),
          currentMembershipProvider.overrideWithValue(std::optional<Membership>()),
          claimEmailInvitesProvider.overrideWithValue(true)};
}

// The people page over 1,000 live connections from the in-memory document database, each person's profile
// a live stream: the time to the first painted frame with all 1,000 rows in its list, the memory the page
// adds, the live listeners it holds (list queries plus profile streams) and the row widgets it made.
void BM_PeoplePageWithThousandConnections(benchmark::State& state) {
  applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()), BundledFonts::load);
  int listeners = 0;
  int rowWidgets = 0;
  qint64 added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ListFixture fixture;
    for (int i = 0; i < 1000; ++i)
      fixture.store(QStringLiteral("users/me/connections/u%1").arg(i),
                    fb::firestore::MapValue{{"otherUid", QStringLiteral("u%1").arg(i)},
                                            {"since", fb::firestore::Timestamp(1'700'000'000, 0)},
                                            {"source", "contacts"}});
    auto repository = std::make_shared<FirebaseConnectionRepository>(fixture.db, nullptr);
    auto live = std::make_shared<int>(0);
    std::vector<state::Override> overrides = quietNeighbours();
    overrides.push_back(connectionUidProvider.overrideWithValue(QString("me")));
    overrides.push_back(connectionRepositoryProvider.overrideWithValue(repository));
    overrides.push_back(personProfileProvider.overrideWith([live](state::Ref, QString uid) {
      return state::Stream<std::optional<Profile>>([live, uid](auto observer) {
        ++*live;
        observer.onData(Profile{.uid = uid, .displayName = QStringLiteral("Person ") + uid});
        return state::StreamSubscription([live] { --*live; });
      });
    }));
    state::ProviderContainer container(nullptr, std::move(overrides));
    const qint64 before = residentBytes();
    state.ResumeTiming();
    PeopleScreen screen(container, PeopleLocations{});
    screen.resize(1000, 800);
    screen.show();
    // The connections heading and its 1,000 rows are in the page's list.
    fb::firestore::testing::waitUntil([&] { return screen.model().rowCount() > 1000; }, 30000);
    QApplication::processEvents();
    benchmark::DoNotOptimize(screen.grab());
    state.PauseTiming();
    added = residentBytes() - before;
    listeners = *live + 4;  // the profile streams and the four list queries
    rowWidgets = screen.list()->pooledWidgetCount();
    state.ResumeTiming();
  }
  state.counters["rss_added_MB"] = double(added) / (1024 * 1024);
  state.counters["live_listeners"] = listeners;
  state.counters["row_widgets"] = rowWidgets;
}
BENCHMARK(BM_PeoplePageWithThousandConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The baseline: an empty page of the same kind.
void BM_PeoplePageEmpty(benchmark::State& state) {
  applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()), BundledFonts::load);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<state::Override> overrides = quietNeighbours();
    for (auto& o :
         std::vector<state::Override>{connectionUidProvider.overrideWithValue(QString("me")),
                                      myConnectionsProvider.overrideWithValue(QList<Connection>{}),
                                      incomingRequestsProvider.overrideWithValue(QList<ConnectionRequest>{}),
                                      outgoingRequestsProvider.overrideWithValue(QList<ConnectionRequest>{}),
                                      blockedPeopleProvider.overrideWithValue(QList<BlockedPerson>{})})
      overrides.push_back(std::move(o));
    state::ProviderContainer container(nullptr, std::move(overrides));
    state.ResumeTiming();
    PeopleScreen screen(container, PeopleLocations{});
    screen.resize(1000, 800);
    screen.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(screen.grab());
  }
}
BENCHMARK(BM_PeoplePageEmpty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_HashOnWorkerThread", "BM_Sha256Only"},
                                           {"BM_HashOnUiThread", "BM_Sha256Only"},
                                           {"BM_PeoplePageWithThousandConnections", "BM_PeoplePageEmpty"}});
}
