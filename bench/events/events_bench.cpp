// The events page with 200 circles and 1,000 upcoming get-togethers (each row following its answers), against
// a baseline measured in the same run: a bare window with as many two-line rows of labels.
//   - first frame of the page once every circle's get-togethers and answers have arrived;
//   - live listeners the page holds (one per circle, one per row's answers, the member's own dates);
//   - resident memory after the frame.
#include "bench/support/ratio_reporter.h"
#include "core/telemetry/telemetry.h"
#include "core/theme/app_theme.h"
#include "features/circles/domain/circle_providers.h"
#include "features/events/domain/event_providers.h"
#include "features/events/presentation/events_screen.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/unit/circles/fake_circle_repository.h"
#include "tests/unit/events/fake_event_repository.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <fstream>

namespace larkspan {
namespace {

using Clock = std::chrono::steady_clock;
// Times how long the events page takes to show a large set of data, and sets that beside a plain
// Qt window of equal row count. World joins fake repositories to a provider container and plays
// the backend, sending get-togethers first and answers second. The page benchmark loads the circle
// list before its clock starts, then shows the screen, delivers the data and repaints. Both
// benchmarks report their own measured time, and main names them as a pair for the runner.
constexpr int kCircles = 200;
constexpr int kPerCircle = 5;

// The second field of statm counts resident pages, converted here at 4 KiB each: 25,600 pages give
// 100. If the file cannot be read the result is 0.
double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096.0 / (1024 * 1024);
}

// The inbox, the events and the fake streams are all keyed by this spelling, so it has to come
// from one place.
QString circleId(int i) {
  return QStringLiteral("circle%1").arg(i);
}

struct World {
  std::shared_ptr<testing::FakeCircleRepository> circles = std::make_shared<testing::FakeCircleRepository>();
  std::shared_ptr<testing::FakeEventRepository> events = std::make_shared<testing::FakeEventRepository>();
  // Declared after the two repositories because its overrides copy those pointers; members are
  // initialised in declaration order.
  state::ProviderContainer container{
      nullptr,
      {circleRepositoryProvider.overrideWithValue(circles), eventRepositoryProvider.overrideWithValue(events),
       telemetryProvider.overrideWithValue(std::make_shared<NoopTelemetry>()),
       connectionUidProvider.overrideWithValue(QStringLiteral("me")),
       circleMemberUidProvider.overrideWithValue(QStringLiteral("me")),
       circlePersonProfileProvider.overrideWith([](state::Ref, QString) {
         // Answers at once with no profile, so nothing on the page waits for a person's details.
         return state::AsyncValue<std::optional<Profile>>::data(std::nullopt);
       })}};

  World() {
    std::vector<CircleInbox> inbox;
    // Each circle is one second older than the one before, which gives the list a definite order
    // with circle 0 the newest.
    for (int i = 0; i < kCircles; ++i)
      inbox.push_back(CircleInbox{.id = circleId(i),
                                  .name = QStringLiteral("Circle number %1").arg(i),
                                  .updatedAt = DateTime::fromMicrosSinceEpoch((1700000000LL - i) * 1000000)});
    circles->inboxAnswers["me"] = inbox;
  }

  // Every circle's get-togethers, then every get-together's answers.
  void deliver() {
    // Microseconds, counted from a day after the run, so every get-together is upcoming whenever
    // the benchmark is run.
    const qint64 base = QDateTime::currentDateTime().addDays(1).toMSecsSinceEpoch() * 1000;
    for (int i = 0; i < kCircles; ++i) {
      std::vector<CircleEvent> list;
      for (int j = 0; j < kPerCircle; ++j) {
        // Each get-together has an hour of its own: circle 2, j = 3 starts 13 hours after base.
        // The LL keeps the product in 64 bits, as the last offset, 999 hours, is about 3.6e12
        // microseconds.
        const DateTime start = DateTime::fromMicrosSinceEpoch(base + (i * kPerCircle + j) * 3600LL * 1000000);
        list.push_back(
            CircleEvent{.id = QStringLiteral("e%1_%2").arg(i).arg(j),
                        .parentId = circleId(i),
                        .title = QStringLiteral("Get-together %1 of circle %2").arg(j).arg(i),
                        .startsAt = start,
                        .endsAt = DateTime::fromMicrosSinceEpoch(start.microsSinceEpoch() + 10800000000LL),
                        .place = QStringLiteral("The usual place"),
                        .hostUid = QStringLiteral("host"),
                        .createdAt = start});
      }
      events->circleEvents(circleId(i)).add(list);
    }
    // Lets the get-togethers reach the page before the answers are sent, so the two arrive as
    // separate steps.
    container.flush();
    QCoreApplication::processEvents();
    // The ids are built again in the format used above; a different spelling would address another
    // stream and leave the rows without answers.
    for (int i = 0; i < kCircles; ++i) {
      for (int j = 0; j < kPerCircle; ++j) {
        events->rsvps(circleId(i), QStringLiteral("e%1_%2").arg(i).arg(j))
            .add(EventRsvps({Rsvp{"a", RsvpStatus::going, {}}, Rsvp{"b", RsvpStatus::maybe, {}}},
                            std::nullopt));
      }
    }
    container.flush();
    QCoreApplication::processEvents();
  }

  // With one listener on each stream the sum is 1 + 200 + 1,000 = 1,201; a higher figure points to
  // repeated subscriptions.
  int liveListeners() {
    int count = events->myEvents("me").listenerCount();
    for (int i = 0; i < kCircles; ++i) {
      count += events->circleEvents(circleId(i)).listenerCount();
      for (int j = 0; j < kPerCircle; ++j)
        count += events->rsvps(circleId(i), QStringLiteral("e%1_%2").arg(i).arg(j)).listenerCount();
    }
    return count;
  }
};

EventNavigation navigation() {
  return EventNavigation{.events = "/events",
                         .newEvent = "/events/new",
                         .circles = "/circles",
                         .detail = [](const QString& c, const QString& e) { return c + "/" + e; },
                         .circleChat = [](const QString& c) { return c; }};
}

void BM_EventsPageFirstFrame(benchmark::State& bench) {
  double rss = 0;
  int listeners = 0;
  int rows = 0;
  const double before = residentMegabytes();
  for (auto _ : bench) {
    World world;
    // Holding this subscription and flushing before the clock starts keeps the loading of the
    // circle list out of the measured time.
    auto held = world.container.listen(myCirclesProvider, [](const auto&) {});
    world.container.flush();
    const auto start = Clock::now();
    // Created after world and so destroyed before it, while the container it refers to still
    // exists.
    EventsScreen screen(world.container, navigation());
    screen.resize(480, 900);
    screen.show();
    world.deliver();
    // Unlike update(), repaint() paints before it returns, so the drawing falls inside the
    // measured time.
    screen.repaint();
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Taken while the screen and its data are still alive. These three values are overwritten each
    // round, so the counters show the last one.
    rss = residentMegabytes();
    listeners = world.liveListeners();
    rows = static_cast<int>(screen.gatheringRows().size());
  }
  bench.counters["resident_MB"] = rss;
  bench.counters["resident_before_MB"] = before;
  bench.counters["live_listeners"] = listeners;
  bench.counters["rows"] = rows;
}
// Manual time leaves out building and tearing down the world, which happen in every iteration.
BENCHMARK(BM_EventsPageFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: a bare scrolling window with as many rows of two plain labels.
void BM_BareWindowFirstFrame(benchmark::State& bench) {
  for (auto _ : bench) {
    const auto start = Clock::now();
    QScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Takes its count from the same constants as the page's data, 200 × 5 = 1,000 rows, so the two
    // stay comparable when those change.
    for (int i = 0; i < kCircles * kPerCircle; ++i) {
      column->addWidget(new QLabel(QStringLiteral("Get-together %1").arg(i)));
      column->addWidget(new QLabel(QStringLiteral("6:00 pm · The usual place · Circle number %1").arg(i)));
    }
    // The area takes ownership of the page and frees it with its labels. The layout is filled
    // first because the page gets its size from it here.
    area.setWidget(page);
    // The same size as the events screen, so both paint an equal viewport.
    area.resize(480, 900);
    area.show();
    QCoreApplication::processEvents();
    area.repaint();
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace larkspan

// The pair is matched by name as text, so renaming either benchmark function means changing it
// here too.
int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(
      argc, argv, {{"BM_EventsPageFirstFrame", "BM_BareWindowFirstFrame"}}, [](QApplication& app) {
        // Done in a callback because styling needs the QApplication, which the runner passes in.
        larkspan::applyAppTheme(app, std::make_shared<const larkspan::AppTheme>(larkspan::buildAppTheme()));
      });
}
