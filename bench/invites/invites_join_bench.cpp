// Against the running local backend (LARKSPAN_BACKEND_CONFIG, as scripts/backend writes it; its data is
// wiped first): the whole join as the client does it, from the invite's preview to the membership record
// seen by the client's own live read, through the join controller over the real session, invite functions
// and document database; against two baselines of the same run: the same five exchanges sent bare over
// HTTP one after another (the server's share), and one callable round trip that reads no document.
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start --fresh &&
//     LARKSPAN_BACKEND_CONFIG=backend/config/local.json build/bench/invites/invites_join_bench;
//     scripts/backend stop'
//
// Each join is one repetition; the median and the 95th percentile of 20 are reported.

#include "bench/support/ratio_reporter.h"
#include "features/invites/presentation/invite_join_controller.h"
#include "platform/firebase/app/app.h"
#include "platform/plugins/secure_key_storage_file.h"
#include "tests/integration/invites/invite_backend_support.h"
#include "tests/integration/invites/invite_client_stack.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace larkspan;
using namespace larkspan::testing;

constexpr int kJoins = 20;

QString newcomerEmail() {
  return QStringLiteral("join-%1@larkspan.test").arg(QRandomGenerator::global()->generate());
}

bool until(const std::function<bool()>& done) {
  return spinUntil(done, std::chrono::seconds(60));
}

// The client over the running backend, and an administrator's group link with room for every join.
struct Site {
  Site() {
    if (!backend.valid() || !run(backend.wipe()))
      throw std::runtime_error("the local backend is not running (LARKSPAN_BACKEND_CONFIG)");
    fb::AppOptions options = fb::builtInOptions();
    options.projectId = backend.projectId();
    options.storageBucket = backend.bucket();
    const auto at = [this](const char* name) {
      return QStringLiteral("127.0.0.1:%1").arg(backend.port(name));
    };
    app = std::make_shared<fb::App>(fb::kDefaultAppName, options,
                                    fb::ServiceEndpoints{.authEmulatorHost = at("auth"),
                                                         .firestoreEmulatorHost = at("firestore"),
                                                         .storageEmulatorHost = at("storage"),
                                                         .functionsEmulatorHost = at("functions")});
    std::shared_ptr<fb::auth::Auth> auth(fb::auth::Auth::create(app, network, &keys));
    run(auth->restoreSession());
    client.connect(backend, auth, folder.path());
    const InvitingMember admin = run(invitingMember(backend, QStringLiteral("admin-bench@larkspan.test"),
                                                    QStringLiteral("correct-horse-7"),
                                                    QStringLiteral("Bench Admin"), 3 * kJoins + 10, true));
    if (admin.token.isEmpty())
      throw std::runtime_error("the administrator's link was not made");
    token = admin.token;
  }

  LocalBackend backend;
  QTemporaryDir folder;
  QNetworkAccessManager network;
  plugins::KeyFileSecureKeyStorage keys{folder.path() + "/secrets"};
  std::shared_ptr<fb::App> app;
  InviteClientStack client;
  QString token;
};

Site& site() {
  static Site instance;
  return instance;
}

double p95(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(sorted.size())))];
}

// One join a repetition, kJoins repetitions: the median and the 95th percentile over them.
void oncePerRepetition(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kJoins)
      ->ComputeStatistics("p95", p95)
      ->ReportAggregatesOnly(true)
      ->UseRealTime();
}

void BM_WholeJoinByTheClient(benchmark::State& state) {
  Site& s = site();
  state::ProviderContainer& container = *s.client.container;
  const auto provider = inviteJoinControllerProvider(std::optional<QString>(s.token));
  for (auto _ : state) {
    auto watching = container.listen(provider, [](const auto*, const auto&) {});
    const auto step = [&] { return container.read(provider).step; };
    if (!until([&] { return step() == InviteJoinStep::preview; }))
      state.SkipWithError("no preview");
    auto controller = container.notifier(provider);
    start(controller->accept());
    if (!until([&] {
          return step() == InviteJoinStep::choosingMethod || container.read(provider).errorMessage;
        }))
      state.SkipWithError("no seat");
    start(controller->joinWithEmail(newcomerEmail(), QStringLiteral("correct-horse-8")));
    if (!until([&] { return step() == InviteJoinStep::joined || container.read(provider).errorMessage; }) ||
        step() != InviteJoinStep::joined)
      state.SkipWithError(container.read(provider).toString().toUtf8().constData());
    state.PauseTiming();
    watching = {};
    container.flush();
    run(s.client.sessions->signOut());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WholeJoinByTheClient)->Apply(oncePerRepetition);

void BM_WholeJoinBareExchanges(benchmark::State& state) {
  Site& s = site();
  LocalBackend& b = s.backend;
  QUrl customToken =
      b.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken"));
  customToken.setQuery(QStringLiteral("key=local"));
  QUrl update = b.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:update"));
  update.setQuery(QStringLiteral("key=local"));
  for (auto _ : state) {
    const QJsonObject link{{"token", s.token}};
    run(b.call(QStringLiteral("previewInviteLink"), link));
    const HttpReply seat = run(b.call(QStringLiteral("startInviteSignup"), link));
    const QJsonObject signIn{
        {"token", seat.json().value("result").toObject().value("customToken").toString()},
        {"returnSecureToken", true}};
    const HttpReply signedIn = run(b.postJson(customToken, signIn));
    const QJsonObject method{{"idToken", signedIn.json().value("idToken").toString()},
                             {"email", newcomerEmail()},
                             {"password", QStringLiteral("correct-horse-8")},
                             {"returnSecureToken", true}};
    const HttpReply linked = run(b.postJson(update, method));
    const HttpReply done = run(b.call(QStringLiteral("completeInviteSignup"), QJsonObject(),
                                      linked.json().value("idToken").toString()));
    if (done.status != 200)
      state.SkipWithError(done.body.constData());
  }
}
BENCHMARK(BM_WholeJoinBareExchanges)->Apply(oncePerRepetition);

void BM_BareCallable(benchmark::State& state) {
  Site& s = site();
  const QJsonObject notAToken{{"token", "not-a-token"}};
  for (auto _ : state)
    run(s.backend.call(QStringLiteral("previewInviteLink"), notAToken));
}
BENCHMARK(BM_BareCallable)->Apply(oncePerRepetition);

}  // namespace

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_WholeJoinByTheClient", "BM_WholeJoinBareExchanges"},
                                           {"BM_WholeJoinByTheClient", "BM_BareCallable"}});
}
