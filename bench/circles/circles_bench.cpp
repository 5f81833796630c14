// The circle list with 1,000 circles (each with a cover) and the access rule under inbox traffic, against
// baselines measured in the same run: a bare window with as many labels, and a plain copy of the inbox.
//   - first frame of the list and its scroll frame times, resident memory, live listeners;
//   - rebuilds of circle-scoped providers per inbox snapshot when only unread counts change (the goal: none).
#include "bench/support/ratio_reporter.h"
#include "core/theme/app_theme.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circles_screen.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/unit/circles/fake_circle_repository.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>
#include <fstream>

namespace larkspan {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FakeCircleRepository;
// The inbox, the circle documents, the listener count and the bare window's labels all run to this
// number, with ids from circle0 to circle999. Changing it keeps list and baseline equal in size.
constexpr int kCircles = 1000;

// The second field of statm is the resident size in pages, and the factor takes pages of 4 KiB:
// 25,600 pages give 100. If the file can't be read, both numbers stay 0 and so does the result.
double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096.0 / (1024 * 1024);
}

// The times fall by one second per entry, so circle0 is the newest. Raising unreadShift by one
// changes the unread count of every entry and nothing else: circle0 goes from 0 to 1, circle6 from
// 6 back to 0.
std::vector<CircleInbox> inbox(int unreadShift = 0) {
  std::vector<CircleInbox> entries;
  entries.reserve(kCircles);
  for (int i = 0; i < kCircles; ++i) {
    entries.push_back(CircleInbox{.id = QStringLiteral("circle%1").arg(i),
                                  .name = QStringLiteral("Circle number %1").arg(i),
                                  .lastMessagePreview = QStringLiteral("See you on Thursday"),
                                  .updatedAt = DateTime::fromMicrosSinceEpoch((1700000000LL - i) * 1000000),
                                  .unreadCount = (i + unreadShift) % 7});
  }
  return entries;
}

// A provider container wired to a fake repository. The repository is declared first because the
// container's overrides take it while being built; in destruction the container goes first.
struct World {
  std::shared_ptr<FakeCircleRepository> repository = std::make_shared<FakeCircleRepository>();
  state::ProviderContainer container{
      nullptr,
      {circleRepositoryProvider.overrideWithValue(repository),
       circleMemberUidProvider.overrideWithValue(QStringLiteral("me")), connectionUidProviderOverride(),
       circlePersonProfileProvider.overrideWith(
           [](state::Ref, QString) { return state::AsyncValue<std::optional<Profile>>::data(std::nullopt); }),
       // Each cover's photo as the download gives it: decoded at the cover size.
       circlePhotoProvider.overrideWith([](state::Ref, QString) -> QCoro::Task<QImage> {
         // A 32-bit image of 208 by 208 takes 173,056 bytes. Each run of this provider makes a new
         // one, so covers for all 1,000 circles would add about 165 MiB to the resident memory
         // reported below.
         QImage photo(208, 208, QImage::Format_RGB32);
         photo.fill(Qt::darkCyan);
         co_return photo;
       })}};

  static state::Override connectionUidProviderOverride();

  // Publishes a snapshot and then drains the work it causes: first the container's pending
  // updates, then the Qt events. When it returns, callers can read counters or go on timing
  // without that work spilling into a later step.
  void send(std::vector<CircleInbox> entries) {
    repository->inbox("me").add(entries);
    container.flush();
    QCoreApplication::processEvents();
  }
  // Every circle document, with a photo for its cover.
  void circles() {
    for (int i = 0; i < kCircles; ++i) {
      const QString id = QStringLiteral("circle%1").arg(i);
      repository->circle(id).add(Circle{.id = id,
                                        .name = id,
                                        .photoPath = QStringLiteral("circles/%1/photo/p.jpg").arg(id),
                                        .memberCount = 5,
                                        .photoCount = 3});
    }
    // One flush after all the documents, so the container settles once for the whole batch and not
    // once per circle.
    container.flush();
    QCoreApplication::processEvents();
  }
  // Adds up the inbox listeners and, for each circle, those on its document and on its member
  // list. The sum shows whether the screen subscribes for every circle or only for the rows it
  // made.
  int liveListeners() {
    int count = repository->inbox("me").listenerCount();
    for (int i = 0; i < kCircles; ++i)
      count += repository->circle(QStringLiteral("circle%1").arg(i)).listenerCount() +
               repository->members(QStringLiteral("circle%1").arg(i)).listenerCount();
    return count;
  }
};

state::Override World::connectionUidProviderOverride() {
  return connectionUidProvider.overrideWithValue(QStringLiteral("me"));
}

CircleNavigation navigation() {
  return CircleNavigation{.circles = "/circles",
                          .newCircle = "/circles/new",
                          .archived = "/circles/archived",
                          .chat = [](const QString& id) { return id; }};
}

// Times the screen from its construction until its first full repaint, with the arrival of all
// circle documents in between. The inbox is sent before the clock starts, so its delivery isn't
// part of the time.
void BM_CircleListFirstFrame(benchmark::State& bench) {
  double rss = 0;
  int listeners = 0;
  size_t rowsMade = 0;
  // Read once before the first world exists, as the reference for resident_MB.
  double before = residentMegabytes();
  for (auto _ : bench) {
    World world;
    // Keep the returned subscription in a variable: it holds the circle list provider in use while
    // the snapshot arrives and the screen is built.
    auto held = world.container.listen(myCirclesProvider, [](const auto&) {});
    world.send(inbox());
    const auto start = Clock::now();
    CirclesScreen screen(world.container, false, navigation());
    screen.resize(480, 900);
    screen.show();
    world.circles();
    QCoreApplication::processEvents();
    // repaint draws at once instead of queueing an update, so the drawing falls inside the
    // measured span.
    screen.repaint();
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Memory, listeners and rows are read while the screen and its world are still alive, after
    // the iteration's time is set. Each iteration overwrites them, so the counters show the last
    // one.
    rss = residentMegabytes();
    listeners = world.liveListeners();
    rowsMade = screen.rows().size();
  }
  bench.counters["rows_made"] = static_cast<double>(rowsMade);
  bench.counters["resident_MB"] = rss;
  bench.counters["resident_before_MB"] = before;
  bench.counters["live_listeners"] = listeners;
}
BENCHMARK(BM_CircleListFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: a bare window holding as many plain labels.
void BM_BareWindowFirstFrame(benchmark::State& bench) {
  for (auto _ : bench) {
    const auto start = Clock::now();
    QScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    for (int i = 0; i < kCircles; ++i)
      column->addWidget(new QLabel(QStringLiteral("Circle number %1").arg(i)));
    // setWidget takes the page's size from its layout, so the labels have to be in place before
    // it. The area then owns the page and, through it, the labels.
    area.setWidget(page);
    area.resize(480, 900);
    area.show();
    QCoreApplication::processEvents();
    area.repaint();
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CircleListScrollFrame(benchmark::State& bench) {
  World world;
  auto held = world.container.listen(myCirclesProvider, [](const auto&) {});
  world.send(inbox());
  CirclesScreen screen(world.container, false, navigation());
  screen.resize(480, 900);
  screen.show();
  world.circles();
  QCoreApplication::processEvents();
  // Takes the first scroll area found inside the screen, so the screen must contain one.
  QScrollBar* bar = screen.findChild<QScrollArea*>()->verticalScrollBar();
  int step = 0;
  for (auto _ : bench) {
    const auto start = Clock::now();
    // Moves 120 pixels per frame and wraps around at the end: with a maximum of 1000, step 8 lands
    // on 960 and step 9 on 80. The lower bound of 1 avoids a remainder by zero when the whole list
    // fits in the window.
    bar->setValue((step++ * 120) % std::max(1, bar->maximum()));
    screen.repaint();
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_CircleListScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Inbox snapshots in which only unread counts change, with every circle's document watched.
void BM_UnreadSnapshotRebuilds(benchmark::State& bench) {
  World world;
  auto held = world.container.listen(myCirclesProvider, [](const auto&) {});
  world.send(inbox());
  // Keeps two subscriptions per circle, 2,000 in all, alive for the whole measurement.
  std::vector<state::ProviderSubscription> circles;
  int accessChanges = 0;
  for (int i = 0; i < kCircles; ++i) {
    const QString id = QStringLiteral("circle%1").arg(i);
    circles.push_back(world.container.listen(circleDetailsProvider(id), [](const auto&) {}));
    circles.push_back(world.container.listen(circleAccessProvider(id), [&](bool) { ++accessChanges; }));
  }
  // Settles the first builds before the two starting values are taken, so only the snapshots'
  // effects are counted.
  world.container.flush();
  const int readsBefore = world.repository->reads;
  const int changesBefore = accessChanges;
  int shift = 0;
  int snapshots = 0;
  for (auto _ : bench) {
    // Every new shift changes all unread counts while names, previews and times stay equal, so
    // circle details and access have no reason to change.
    world.send(inbox(++shift));
    ++snapshots;
  }
  // Adds repository reads and access callbacks since the start and divides by the snapshots: 100
  // reads and no callback over 50 snapshots give 2. Zero means that unread counts reach no
  // circle-scoped provider.
  bench.counters["circle_rebuilds_per_snapshot"] =
      double(world.repository->reads - readsBefore + accessChanges - changesBefore) / snapshots;
}
BENCHMARK(BM_UnreadSnapshotRebuilds)->Unit(benchmark::kMillisecond)->Iterations(50);

// The baseline: copying the inbox list a snapshot carries.
void BM_InboxCopyBaseline(benchmark::State& bench) {
  const auto entries = inbox();
  for (auto _ : bench) {
    // The copy allocates its own vector, but its Qt strings are implicitly shared, so their
    // characters aren't copied.
    auto copy = entries;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_InboxCopyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  // The theme is applied in a callback because it needs the application object, which the callback
  // receives as its argument.
  return larkspan::bench::runQtBenchmarks(argc, argv, {}, [](QApplication& app) {
    larkspan::applyAppTheme(app, std::make_shared<const larkspan::AppTheme>(larkspan::buildAppTheme()));
  });
}
