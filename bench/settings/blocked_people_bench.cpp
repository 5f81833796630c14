// The blocked-people page with 1,000 blocked people: the time from building the page with the list at hand
// to its first frame, and the time of each frame while scrolling through it a page height and a wheel notch
// at a time; the baseline is a bare window's first frame of the same size in the same run.

#include "bench/support/bare_window.h"
#include "bench/support/ratio_reporter.h"
#include "core/theme/app_theme.h"
#include "core/widgets/recycled_list_view.h"
#include "features/settings/presentation/blocked_people_screen.h"
#include "tests/ui/settings_screens/blocked_people_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>

namespace larkspan {
namespace {

constexpr int kPeople = 1000;
const QSize kWindow(480, 900);

void theme() {
  static const bool themed = [] {
    applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
    return true;
  }();
  Q_UNUSED(themed);
}

std::vector<state::Override> thousandBlocked() {
  QList<BlockedPerson> people;
  for (int i = 0; i < kPeople; ++i)
    people << BlockedPerson{.otherUid = QStringLiteral("person%1").arg(i, 4, 10, QLatin1Char('0')),
                            .createdAt = QDateTime::currentDateTimeUtc()};
  std::vector<state::Override> overrides =
      testing::blockedPeopleWorld(std::make_shared<testing::UnblockRecorder>());
  overrides.push_back(blockedPeopleProvider.overrideWithValue(people));
  return overrides;
}

void settle(state::ProviderContainer& container) {
  for (int i = 0; i < 4; ++i) {
    container.flush();
    QCoreApplication::processEvents();
  }
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
  theme();
  bench::measureBareWindowFirstFrame(state, kWindow);
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BlockedPeopleFirstFrame(benchmark::State& state) {
  theme();
  for (auto _ : state) {
    state.PauseTiming();
    state::ProviderContainer container(nullptr, thousandBlocked());
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    BlockedPeopleScreen screen(container, {.settings = "/settings", .personProfile = {}});
    screen.resize(kWindow);
    screen.show();
    settle(container);
    const QImage frame = screen.grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    if (screen.listedUids().size() != kPeople || screen.rows().isEmpty())
      state.SkipWithError("the list did not show every person");
  }
  state.counters["rows"] = kPeople;
}
BENCHMARK(BM_BlockedPeopleFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One scroll step of `step` pixels (0: a page height) and the frame after it (the event-loop turn included),
// through the whole list and round again.
void scrollFrames(benchmark::State& state, int step) {
  theme();
  state::ProviderContainer container(nullptr, thousandBlocked());
  BlockedPeopleScreen screen(container, {.settings = "/settings", .personProfile = {}});
  screen.resize(kWindow);
  screen.show();
  settle(container);
  RecycledListView* area = screen.list();
  QScrollBar* bar = area->verticalScrollBar();
  std::vector<double> frames;
  for (auto _ : state) {
    const int next = bar->value() + (step > 0 ? step : area->viewport()->height());
    QElapsedTimer timer;
    timer.start();
    bar->setValue(next > bar->maximum() ? 0 : next);
    // The rows that came into view are bound now; their people's names arrive in the same turn.
    QCoreApplication::processEvents();
    area->viewport()->repaint();
    const QImage frame = screen.grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    const double seconds = timer.nsecsElapsed() / 1e9;
    frames.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    state.counters["p50_ms"] = frames[frames.size() / 2] * 1e3;
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)] * 1e3;
    state.counters["max_ms"] = frames.back() * 1e3;
  }
  state.counters["content_px"] = bar->maximum() + area->viewport()->height();
}
void BM_BlockedPeopleScrollFrame(benchmark::State& state) {
  scrollFrames(state, 0);
}
BENCHMARK(BM_BlockedPeopleScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// One notch of the mouse wheel: three lines of the list's 24-pixel step.
void BM_BlockedPeopleWheelFrame(benchmark::State& state) {
  scrollFrames(state, 72);
}
BENCHMARK(BM_BlockedPeopleWheelFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_BlockedPeopleFirstFrame", "BM_BareWindowFirstFrame"},
                                           {"BM_BlockedPeopleScrollFrame", "BM_BareWindowFirstFrame"},
                                           {"BM_BlockedPeopleWheelFrame", "BM_BareWindowFirstFrame"}});
}
