// Time from the sign-in button press to the first frame of the home shell for a returning member who finished
// onboarding (the bootstrap administrator, given a profile first), against the local backend (the default
// one, which must be running: scripts/backend start), with the resident memory then; the baselines are a
// bare page switch of the same window (sign-in to password reset) and a bare Qt window's first frame, in the
// same run. Each iteration starts the module afresh (not timed), so every sign-in starts signed out.

#include "app/app.h"
#include "bench/support/bare_window.h"
#include "bench/support/ratio_reporter.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "platform/router/router.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"
#include "tests/window/running_app.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <functional>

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

struct Administrator {
  QString email, password;
};

Administrator administrator() {
  return {
      readJson(kSourceDir + "/backend/config/local.json").value("admin").toObject().value("email").toString(),
      readJson(kSourceDir + "/.scratch/backend/bootstrap/admin.json").value("password").toString()};
}

// The administrator as a returning member: the profile that onboarding writes, unless one with a name is
// there already. False when the backend could not be reached or refused.
bool finishOnboarding(const Administrator& admin) {
  testing::LocalBackend backend(kSourceDir + "/backend/config/local.json");
  QUrl url = backend.authUrl("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
  url.setQuery("key=local");
  const testing::HttpReply signedIn = testing::run(backend.postJson(
      url, QJsonObject{{"email", admin.email}, {"password", admin.password}, {"returnSecureToken", true}}));
  const QString uid = signedIn.json().value("localId").toString();
  if (uid.isEmpty())
    return false;
  const QString path = QStringLiteral("users/%1").arg(uid);
  const testing::HttpReply profile = testing::run(backend.send(
      testing::HttpRequest{.url = backend.documentUrl(path), .headers = testing::LocalBackend::owner()}));
  const QString name = profile.json()
                           .value("fields")
                           .toObject()
                           .value("displayName")
                           .toObject()
                           .value("stringValue")
                           .toString();
  if (profile.status == 200 && !name.trimmed().isEmpty())
    return true;
  const QJsonObject now{{"timestampValue", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
  const QJsonObject fields{{"displayName", QJsonObject{{"stringValue", "Larkspan Admin"}}},
                           {"photoPath", QJsonObject{{"nullValue", QJsonValue::Null}}},
                           {"bio", QJsonObject{{"nullValue", QJsonValue::Null}}},
                           {"createdAt", now},
                           {"discoverableByContacts", QJsonObject{{"booleanValue", true}}}};
  const testing::HttpReply written = testing::run(backend.send(testing::HttpRequest{
      .method = "PATCH",
      .url = backend.documentUrl(path),
      .headers = testing::LocalBackend::owner() + testing::Headers{{"Content-Type", "application/json"}},
      .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()}));
  return written.status == 200;
}

// One timed run per iteration: the module started afresh (not timed) up to its sign-in page, `prepare` on
// it, then from `press` until the first frame of the page at a location starting with `prefix`. The resident
// memory after the last run goes to `rss`. False when a step failed; the state says which.
bool timeFromSignInPage(benchmark::State& state, const std::function<void(SignInScreen&)>& prepare,
                        const std::function<void(SignInScreen&)>& press, const QString& prefix,
                        double* rss = nullptr) {
  for (auto _ : state) {
    state.PauseTiming();
    testing::RunningApp running({});
    SignInScreen* page = nullptr;
    // The page lays itself out for the window's width once it has one; its buttons come with that.
    const auto laidOut = [&] {
      page = qobject_cast<SignInScreen*>(running.router().currentPage());
      return page && page->signInButton() && page->signInButton()->isVisible() &&
             page->forgotPasswordButton() && page->forgotPasswordButton()->isVisible();
    };
    if (!running.started(QSize(1280, 820)) || !QTest::qWaitFor(laidOut, 10000)) {
      state.SkipWithError("the sign-in page did not show");
      return false;
    }
    QTest::qWait(200);
    if (!laidOut()) {
      state.SkipWithError("the sign-in page did not settle");
      return false;
    }
    prepare(*page);
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    press(*page);
    const bool shown = QTest::qWaitFor(
        [&] {
          QWidget* current = running.router().currentPage();
          return running.router().location().startsWith(prefix) && current && current->isVisible();
        },
        20000);
    if (!shown) {
      state.SkipWithError(
          ("at " + running.router().location() + ", waiting for " + prefix).toStdString().c_str());
      return false;
    }
    const QImage frame = running.window().grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    if (rss)
      *rss = residentMegabytes();
  }
  return true;
}

// The baseline: the same window going from the sign-in page to the password-reset page, a page switch that
// waits for nothing.
void BM_BarePageSwitch(benchmark::State& state) {
  timeFromSignInPage(
      state, [](SignInScreen&) {},
      [](SignInScreen& page) { QTest::mouseClick(page.forgotPasswordButton(), Qt::LeftButton); },
      QStringLiteral("/forgot-password"));
}
BENCHMARK(BM_BarePageSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A returning member who finished onboarding: from pressing "Sign in" to the home shell's first frame.
void BM_SignInToHomeShell(benchmark::State& state) {
  const Administrator admin = administrator();
  if (admin.password.isEmpty()) {
    state.SkipWithError("no bootstrap record: start the local backend first");
    return;
  }
  if (!finishOnboarding(admin)) {
    state.SkipWithError("could not give the administrator a profile");
    return;
  }
  double rss = 0;
  const bool measured = timeFromSignInPage(
      state,
      [&](SignInScreen& page) {
        page.emailField()->lineEdit()->setText(admin.email);
        page.passwordField()->lineEdit()->setText(admin.password);
      },
      [](SignInScreen& page) { QTest::mouseClick(page.signInButton(), Qt::LeftButton); },
      QStringLiteral("/circles"), &rss);
  if (measured)
    state.counters["rss_MiB"] = rss;
}
BENCHMARK(BM_SignInToHomeShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(
      argc, argv,
      {{"BM_SignInToHomeShell", "BM_BarePageSwitch"}, {"BM_SignInToHomeShell", "BM_BareWindowFirstFrame"}});
}
