// Time of a go to a four-level nested location reached through a redirect, against switching a bare
// QStackedWidget to a freshly built page (and to an existing one) in the same run; memory of a stateful shell
// with four branches each holding a five-page stack, against the same pages in bare stacked widgets.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. Each step also runs what it left to
// the event loop (deletions, layout, paint), so every side pays for its whole switch.
#include "platform/router/router.h"
#include "platform/router/shell_context.h"

#include "bench/support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace router;

std::unique_ptr<QWidget> makePage(const QString& text) {
  return std::make_unique<QLabel>(text);
}

void flushEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Four branches of the same shape, "/<b>/:x/sub/:y": four levels each. "/old/:x/:y" redirects into branch a.
RouterConfig benchConfig() {
  auto page = [](const RouteState& state) { return makePage(state.location.text()); };
  std::vector<StatefulShellBranch> branches;
  for (const char* root : {"/a", "/e", "/f", "/g"}) {
    branches.push_back(StatefulShellBranch{
        .routes = {Route{
            .path = root,
            .builder = page,
            .routes = {Route{
                .path = ":x",
                .builder = page,
                .routes = {Route{
                    .path = "sub", .builder = page, .routes = {Route{.path = ":y", .builder = page}}}}}}}}});
  }
  RouterConfig config;
  config.routes = {
      Route{.path = "/old/:x/:y",
            .redirect =
                [](const RouteState& state) {
                  return QStringLiteral("/a/%1/sub/%2")
                      .arg(state.pathParameter(QStringLiteral("x")),
                           state.pathParameter(QStringLiteral("y")));
                }},
      StatefulShellRoute{.name = "home",
                         .builder =
                             [](NavigationShell& shell) {
                               auto widget = std::make_unique<QWidget>();
                               (new QVBoxLayout(widget.get()))->addWidget(shell.navigator());
                               return widget;
                             },
                         .branches = std::move(branches)},
  };
  config.initialLocation = QStringLiteral("/a");
  return config;
}

void showView(QWidget* view, QSize size = {800, 600}) {
  view->resize(size);
  view->show();
}

// Small, so the window's backing store does not swamp the widgets' own memory.
constexpr QSize kSmallWindow{64, 64};

// Each go replaces three pages (the leaf and the two parents that carry x), reusing "/a" and the shell.
void BM_RouterGoFourLevelsWithRedirect(benchmark::State& state) {
  Router router(benchConfig());
  showView(router.view());
  const QString targets[] = {QStringLiteral("/old/1/2"), QStringLiteral("/old/3/4")};
  std::size_t i = 0;
  for (auto _ : state) {
    router.go(targets[i++ % 2]);
    flushEvents();
  }
  if (router.location() != QStringLiteral("/a/3/sub/4") &&
      router.location() != QStringLiteral("/a/1/sub/2")) {
    state.SkipWithError("the go did not land");
  }
}
BENCHMARK(BM_RouterGoFourLevelsWithRedirect);

// Only the leaf changes: one page built, one removed, three kept.
void BM_RouterGoFourLevelsLeafOnly(benchmark::State& state) {
  Router router(benchConfig());
  showView(router.view());
  const QString targets[] = {QStringLiteral("/old/1/2"), QStringLiteral("/old/1/3")};
  std::size_t i = 0;
  for (auto _ : state) {
    router.go(targets[i++ % 2]);
    flushEvents();
  }
}
BENCHMARK(BM_RouterGoFourLevelsLeafOnly);

// Already there: the redirect, the match and the comparison of every page, and nothing built.
void BM_RouterGoFourLevelsUnchanged(benchmark::State& state) {
  Router router(benchConfig());
  showView(router.view());
  router.go(QStringLiteral("/old/1/2"));
  for (auto _ : state) {
    router.go(QStringLiteral("/old/1/2"));
    flushEvents();
  }
}
BENCHMARK(BM_RouterGoFourLevelsUnchanged);

// The baseline: build one page, show it in a QStackedWidget and drop the previous one.
void BM_BareStackSwitchToNewPage(benchmark::State& state) {
  QStackedWidget stack;
  showView(&stack);
  stack.addWidget(makePage(QStringLiteral("/a")).release());
  std::size_t i = 0;
  for (auto _ : state) {
    QWidget* previous = stack.currentWidget();
    QWidget* next = makePage(i++ % 2 ? QStringLiteral("/a/1/sub/2") : QStringLiteral("/a/3/sub/4")).release();
    stack.addWidget(next);
    stack.setCurrentWidget(next);
    stack.removeWidget(previous);
    previous->deleteLater();
    flushEvents();
  }
}
BENCHMARK(BM_BareStackSwitchToNewPage);

// The cheapest switch there is: between two pages that exist.
void BM_BareStackSwitchIndex(benchmark::State& state) {
  QStackedWidget stack;
  showView(&stack);
  stack.addWidget(makePage(QStringLiteral("one")).release());
  stack.addWidget(makePage(QStringLiteral("two")).release());
  int i = 0;
  for (auto _ : state) {
    stack.setCurrentIndex(i++ % 2);
    flushEvents();
  }
}
BENCHMARK(BM_BareStackSwitchIndex);

// The headline ratio, robust to a machine whose load changes: each iteration times one router go and one bare
// switch to a new page back to back, so both see the same conditions.
void BM_PairedGoAgainstBareSwitch(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Router router(benchConfig());
  showView(router.view());
  QStackedWidget stack;
  showView(&stack);
  stack.addWidget(makePage(QStringLiteral("/a")).release());
  const QString targets[] = {QStringLiteral("/old/1/2"), QStringLiteral("/old/3/4")};
  std::chrono::nanoseconds routed{0}, bare{0};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    router.go(targets[i % 2]);
    flushEvents();
    const auto middle = Clock::now();
    QWidget* previous = stack.currentWidget();
    QWidget* next = makePage(i % 2 ? QStringLiteral("/a/1/sub/2") : QStringLiteral("/a/3/sub/4")).release();
    stack.addWidget(next);
    stack.setCurrentWidget(next);
    stack.removeWidget(previous);
    previous->deleteLater();
    flushEvents();
    routed += middle - start;
    bare += Clock::now() - middle;
    ++i;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["go_us"] = std::chrono::duration<double, std::micro>(routed).count() / n;
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / n;
  state.counters["ratio"] = static_cast<double>(routed.count()) / static_cast<double>(bare.count());
}
BENCHMARK(BM_PairedGoAgainstBareSwitch);

std::size_t heapInUse() {
  flushEvents();
  malloc_trim(0);
  return mallinfo2().uordblks;
}

constexpr int kBranches = 4;
constexpr int kPagesPerBranch = 5;

// Four branches, each at its four-level location with one more page pushed: five pages each, twenty in all.
std::size_t routerBranchesBytes() {
  const std::size_t before = heapInUse();
  {
    Router router(benchConfig());
    showView(router.view(), kSmallWindow);
    for (const char* root : {"/a", "/e", "/f", "/g"}) {
      router.go(QStringLiteral("%1/1/sub/2").arg(root));
      router.push(QStringLiteral("%1/1/sub/3").arg(root));
    }
    QCoreApplication::processEvents();
    const std::size_t after = heapInUse();
    return after - before;
  }
}

// The same twenty labels in four stacks inside a stack, with nothing else.
std::size_t bareBranchesBytes() {
  const std::size_t before = heapInUse();
  {
    QStackedWidget branches;
    showView(&branches, kSmallWindow);
    for (int b = 0; b < kBranches; ++b) {
      auto* stack = new QStackedWidget;
      for (int p = 0; p < kPagesPerBranch; ++p)
        stack->addWidget(makePage(QStringLiteral("/a/1/sub/%1").arg(p)).release());
      stack->setCurrentIndex(kPagesPerBranch - 1);
      branches.addWidget(stack);
    }
    QCoreApplication::processEvents();
    const std::size_t after = heapInUse();
    return after - before;
  }
}

std::size_t tableBytes() {
  const std::size_t before = heapInUse();
  RouteTable table(benchConfig().routes);
  return heapInUse() - before;
}

std::size_t median(std::vector<std::size_t> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_MemoryFourBranchesOfFivePages(benchmark::State& state) {
  routerBranchesBytes();  // first use of fonts, styles and caches is paid here, not measured
  bareBranchesBytes();
  std::vector<std::size_t> routed, bare, table;
  for (auto _ : state) {
    routed.push_back(routerBranchesBytes());
    bare.push_back(bareBranchesBytes());
    table.push_back(tableBytes());
  }
  const double routerKiB = median(routed) / 1024.0;
  const double bareKiB = median(bare) / 1024.0;
  state.counters["router_KiB"] = routerKiB;
  state.counters["bare_KiB"] = bareKiB;
  state.counters["table_KiB"] = median(table) / 1024.0;
  state.counters["ratio"] = routerKiB / bareKiB;
  state.counters["overhead_B_per_page"] = (routerKiB - bareKiB) * 1024.0 / (kBranches * kPagesPerBranch);
}
BENCHMARK(BM_MemoryFourBranchesOfFivePages)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

// Prints the runs and, at the end, the router's time as a multiple of the baselines measured in the same run.
int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(
      argc, argv,
      {{"BM_RouterGoFourLevelsWithRedirect", "BM_BareStackSwitchToNewPage"},
       {"BM_RouterGoFourLevelsWithRedirect", "BM_BareStackSwitchIndex"},
       {"BM_RouterGoFourLevelsLeafOnly", "BM_BareStackSwitchToNewPage"},
       {"BM_RouterGoFourLevelsUnchanged", "BM_BareStackSwitchIndex"}});
}
