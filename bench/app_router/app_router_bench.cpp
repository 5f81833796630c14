// The app's router with its real route table, shells and stand-in pages, for a member who is ready:
//   (a) the time of a branch switch of the home shell, "/circles" <-> "/events", against switching a plain
//       QStackedWidget between two pages that exist, in the same run;
//   (b) resident memory (VmRSS) with all four home branches holding pages, against the router at "/circles"
//       only.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. Each step also runs what it left to
// the event loop (deletions, layout, paint), so both sides pay for their whole switch.
#include "app/router/app_router.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"

#include "bench/support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace larkspan;

std::vector<state::Override> readyMember() {
  const QString uid = QStringLiteral("u1");
  return {
      authStateProvider.overrideWithValue(AuthUser{.uid = uid,
                                                   .email = QStringLiteral("ann@example.com"),
                                                   .emailVerified = true,
                                                   .displayName = std::nullopt,
                                                   .providers = {AuthProviderKind::password}}),
      currentMembershipProvider.overrideWithValue(Membership{.uid = uid}),
      currentProfileProvider.overrideWithValue(Profile{.uid = uid, .displayName = QStringLiteral("Ann")})};
}

void flushEvents(state::ProviderContainer* container = nullptr) {
  if (container)
    container->flush();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The app's router for a ready member, shown at "/circles".
struct App {
  App() : container(nullptr, readyMember()) {
    for (int i = 0; i < 3; ++i)
      flushEvents(&container);
    router = container.read(appRouterProvider).get();
    router->view()->resize(1000, 700);
    router->view()->show();
    router->go(QStringLiteral("/circles"));
    flushEvents(&container);
  }
  state::ProviderContainer container;
  router::Router* router = nullptr;
};

void BM_AppRouterSwitchHomeBranch(benchmark::State& state) {
  App app;
  const QString targets[] = {QStringLiteral("/events"), QStringLiteral("/circles")};
  std::size_t i = 0;
  for (auto _ : state) {
    app.router->go(targets[i++ % 2]);
    flushEvents();
  }
  if (app.router->location() != QStringLiteral("/circles") &&
      app.router->location() != QStringLiteral("/events"))
    state.SkipWithError("the switch did not land");
}
BENCHMARK(BM_AppRouterSwitchHomeBranch);

// The baseline: a plain stacked widget switching between two pages it holds.
void BM_BareStackSwitchPage(benchmark::State& state) {
  QStackedWidget stack;
  stack.resize(1000, 700);
  stack.addWidget(new QLabel(QStringLiteral("CirclesScreen")));
  stack.addWidget(new QLabel(QStringLiteral("EventsScreen")));
  stack.show();
  std::size_t i = 0;
  for (auto _ : state) {
    stack.setCurrentIndex(static_cast<int>(++i % 2));
    flushEvents();
  }
}
BENCHMARK(BM_BareStackSwitchPage);

double residentKiB() {
  flushEvents();
  malloc_trim(0);
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble();
  }
  return 0;
}

// Resident memory after showing only "/circles", then after each of the four branches holds pages: the
// circles branch a circle with its shell and a post above it, events an event, feed its root, people a
// person.
void BM_AppRouterResidentMemory(benchmark::State& state) {
  {
    App warmUp;  // first use of fonts, styles and caches is paid here
    for (const char* location : {"/events", "/feed", "/people", "/circles/w/chat"})
      warmUp.router->go(QString::fromUtf8(location));
    flushEvents(&warmUp.container);
  }
  double circlesOnly = 0;
  double allBranches = 0;
  for (auto _ : state) {
    App app;
    circlesOnly = residentKiB();
    for (const char* location : {"/circles/abc/chat", "/circles/abc/posts/p1", "/events/abc/e1", "/feed",
                                 "/people/u2", "/circles"}) {
      app.router->go(QString::fromUtf8(location));
      flushEvents(&app.container);
    }
    allBranches = residentKiB();
  }
  state.counters["circles_only_KiB"] = circlesOnly;
  state.counters["all_branches_KiB"] = allBranches;
  state.counters["delta_KiB"] = allBranches - circlesOnly;
  std::printf(
      "VmRSS: router at /circles only %.0f KiB, all four branches holding pages %.0f KiB (+%.0f KiB)\n",
      circlesOnly, allBranches, allBranches - circlesOnly);
}
BENCHMARK(BM_AppRouterResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Prints the runs and, at the end, the branch switch as a multiple of the bare switch measured in this run.
int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_AppRouterSwitchHomeBranch", "BM_BareStackSwitchPage"}});
}
