#pragma once

// The session's test bench: the in-memory authentication service on a fake scheduler whose wall clock can be
// set apart from its monotonic time, callable functions served by a loopback server, a scripted Google
// client and a telemetry that records what it is handed.

#include "core/desktop/windows_functions.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "platform/base/fake_scheduler.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/in_memory_auth_backend.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace larkspan::testing {

// A FakeScheduler whose wall clock can be set back or forward without moving its monotonic time.
class SplitClockScheduler final : public base::Scheduler {
 public:
  base::Duration elapsed() const override { return fake.elapsed(); }
  QDateTime now() const override { return fake.now().addSecs(wallOffsetSeconds); }
  base::ScheduledTask schedule(const QString& name, base::Duration delay,
                               std::function<void()> task) override {
    return fake.schedule(name, delay, std::move(task));
  }
  void post(const QString& name, std::function<void()> task) override { fake.post(name, std::move(task)); }

  base::FakeScheduler fake;
  qint64 wallOffsetSeconds = 0;
};

class RecordingTelemetry final : public Telemetry {
 public:
  QCoro::Task<void> logEvent(QString name, QVariantMap) override {
    events << name;
    co_return;
  }
  QCoro::Task<void> recordError(std::exception_ptr, QString, QString reason) override {
    reasons << reason;
    if (failing)
      throw std::runtime_error("telemetry is down");
    co_return;
  }

  QStringList events;
  QStringList reasons;
  bool failing = false;
};

// Answers each call with the next scripted outcome: an ID token, none, or a failure.
class ScriptedGoogleClient final : public GoogleSignInClient {
 public:
  using Outcome = std::variant<std::optional<QString>, GoogleSignInFailure>;

  QCoro::Task<std::optional<QString>> authenticate() override {
    ++authentications;
    Outcome next = outcomes.empty() ? Outcome(std::optional<QString>()) : outcomes.front();
    if (!outcomes.empty())
      outcomes.pop_front();
    if (auto* failure = std::get_if<GoogleSignInFailure>(&next))
      throw *failure;
    co_return std::get<std::optional<QString>>(next);
  }
  QCoro::Task<QString> authorizeGoogleApi(QStringList) override { co_return QString(); }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    if (failSignOut)
      throw std::runtime_error("google sign-out failed");
    co_return;
  }

  std::deque<Outcome> outcomes;
  int authentications = 0;
  int signOuts = 0;
  bool failSignOut = false;
};

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    run(auth->restoreSession());
    functions = WindowsFunctions::create(
        [a = auth]() -> QCoro::Task<QString> {
          if (!a->currentUser())
            co_return QString();
          co_return co_await a->getIdToken();
        },
        QStringLiteral("demo-test"),
        {.app = app,
         .network = std::make_shared<QNetworkAccessManager>(),
         .region = QStringLiteral("australia-southeast1"),
         .host = FunctionsHost{.domain = QString(), .emulatorHost = functionsServer.hostAndPort()}});
  }

  std::shared_ptr<FirebaseAuthRepository> makeRepository() {
    return std::make_shared<FirebaseAuthRepository>(auth, functions, google, telemetry, clock);
  }

  // A callable failure as the functions emulator sends it.
  static ScriptedReply callableError(int status, const char* code, std::optional<QString> reason) {
    QJsonObject error{{"status", code}, {"message", "refused"}};
    if (reason)
      error.insert("details", QJsonObject{{"reason", *reason}});
    return ScriptedReply::json(status, QJsonDocument(QJsonObject{{"error", error}}).toJson());
  }

  SplitClockScheduler clock;
  std::shared_ptr<fb::App> app = testApp();
  std::shared_ptr<fb::auth::InMemoryAuthBackend> service =
      std::make_shared<fb::auth::InMemoryAuthBackend>(&clock);
  std::shared_ptr<fb::auth::Auth> auth = std::make_shared<fb::auth::Auth>(app, service, nullptr, &clock);
  LoopbackHttpServer functionsServer;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<ScriptedGoogleClient> google = std::make_shared<ScriptedGoogleClient>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
};

// Every value and error one listen of the auth state stream delivers.
struct AuthStateRecorder {
  explicit AuthStateRecorder(const state::Stream<std::optional<AuthUser>>& stream)
      : subscription(
            stream.listen({[this](std::optional<AuthUser> user) { values.push_back(std::move(user)); },
                           [this](std::exception_ptr) { ++errors; }, nullptr})) {}

  const std::optional<AuthUser>& last() const { return values.back(); }
  // The emailVerified of each value, "none" for signed out: "none,false,true".
  QString verifiedTrail() const {
    QStringList out;
    for (const auto& v : values)
      out << (v ? (v->emailVerified ? "true" : "false") : "none");
    return out.join(',');
  }

  std::vector<std::optional<AuthUser>> values;
  int errors = 0;
  state::StreamSubscription subscription;
};

}  // namespace larkspan::testing
