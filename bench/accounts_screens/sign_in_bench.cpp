// Time from the sign-in button press to the first frame of the page the gate leads to, against the local
// backend (the default one, which must be running: scripts/backend start), with the resident memory then; the
// baseline is a bare Qt window's first frame in the same run. Each iteration starts the module afresh (not
// timed), so every sign-in starts signed out.

#include "app/app.h"
#include "bench/support/bare_window.h"
#include "bench/support/ratio_reporter.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "platform/router/router.h"
#include "tests/window/running_app.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>

namespace larkspan {
namespace {

const QString kSourceDir = QStringLiteral(LARKSPAN_SOURCE_DIR);

QJsonObject readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1
             ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
             : 0;
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
  bench::measureBareWindowFirstFrame(state, QSize(1280, 820));
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SignInToNextPage(benchmark::State& state) {
  const QString email =
      readJson(kSourceDir + "/backend/config/local.json").value("admin").toObject().value("email").toString();
  const QString password =
      readJson(kSourceDir + "/.scratch/backend/bootstrap/admin.json").value("password").toString();
  if (password.isEmpty()) {
    state.SkipWithError("no bootstrap record: start the local backend first");
    return;
  }
  double rss = 0;
  QString landed;
  for (auto _ : state) {
    testing::RunningApp running({});
    if (!running.started(QSize(1280, 820)) ||
        !QTest::qWaitFor([&] { return qobject_cast<SignInScreen*>(running.router().currentPage()); },
                         10000)) {
      state.SkipWithError("the sign-in page did not show");
      return;
    }
    auto* page = qobject_cast<SignInScreen*>(running.router().currentPage());
    page->emailField()->lineEdit()->setText(email);
    page->passwordField()->lineEdit()->setText(password);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(page->signInButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !running.router().location().startsWith(QStringLiteral("/sign-in")); },
                         20000)) {
      state.SkipWithError("the gate did not lead on");
      return;
    }
    const QImage frame = running.window().grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    rss = residentMegabytes();
    landed = running.router().location();
  }
  state.counters["rss_MiB"] = rss;
  state.SetLabel(("landed on " + landed).toStdString());
}
BENCHMARK(BM_SignInToNextPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv, {{"BM_SignInToNextPage", "BM_BareWindowFirstFrame"}});
}
