#pragma once

// The sign-in pages' bench: a session whose answers the test scripts (held until released, or failing), a
// telemetry that records what it is handed, and a router over the auth pages that notes where they lead.

#include "core/telemetry/telemetry.h"
#include "core/theme/app_theme.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/presentation/auth_routes.h"
#include "platform/router/router.h"
#include "platform/state/provider_container.h"

#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan::testing {

// Holds a scripted call until the test opens it.
class Gate : public QObject {
  Q_OBJECT

 public:
  QCoro::Task<void> pass() {
    if (!open_)
      co_await qCoro(this, &Gate::opened);
  }
  void open() {
    open_ = true;
    emit opened();
  }

 signals:
  void opened();

 private:
  bool open_ = false;
};

struct Call {
  QString name;
  QStringList arguments;
  bool operator==(const Call&) const = default;
};

class ScriptedAuth final : public AuthRepository {
 public:
  state::Stream<std::optional<AuthUser>> authStateChanges() override {
    return state::Stream<std::optional<AuthUser>>::just(user);
  }
  std::optional<AuthUser> currentUser() const override { return user; }
  QCoro::Task<std::optional<AuthUser>> reloadUser() override {
    co_await answer(QStringLiteral("reloadUser"), QStringList());
    co_return std::optional<AuthUser>(user);  // a copy: a member named in co_return may be moved from
  }
  QCoro::Task<AuthUser> signInWithEmail(QString email, QString password) override {
    const QStringList arguments{email, password};
    co_await answer(QStringLiteral("signInWithEmail"), arguments);
    co_return AuthUser{.uid = QStringLiteral("u1"), .email = email};
  }
  QCoro::Task<AuthUser> signInWithGoogle() override {
    co_await answer(QStringLiteral("signInWithGoogle"), QStringList());
    co_return AuthUser{.uid = QStringLiteral("u1")};
  }
  QCoro::Task<AuthUser> signInWithApple() override {
    co_await answer(QStringLiteral("signInWithApple"), QStringList());
    co_return AuthUser{};
  }
  QCoro::Task<AuthUser> signInWithCustomToken(QString) override { co_return AuthUser{}; }
  QCoro::Task<void> reauthenticateWithPassword(QString password) override {
    const QStringList arguments{password};
    co_await answer(QStringLiteral("reauthenticateWithPassword"), arguments);
  }
  QCoro::Task<void> reauthenticateWithGoogle() override {
    co_await answer(QStringLiteral("reauthenticateWithGoogle"), QStringList());
  }
  QCoro::Task<void> reauthenticateWithApple() override { co_return; }
  QCoro::Task<AuthUser> linkEmailPassword(QString, QString) override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> linkGoogle() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> linkApple() override { co_return AuthUser{}; }
  QCoro::Task<void> requestPasswordReset(QString email) override {
    const QStringList arguments{email};
    co_await answer(QStringLiteral("requestPasswordReset"), arguments);
  }
  QCoro::Task<void> sendVerificationEmail() override {
    co_await answer(QStringLiteral("sendVerificationEmail"), QStringList());
  }
  QCoro::Task<void> signOut() override { co_await answer(QStringLiteral("signOut"), QStringList()); }

  // The next call waits for the gate (when set), then throws `failure` (when set); both are used up.
  std::shared_ptr<Gate> hold() {
    gate = std::make_shared<Gate>();
    return gate;
  }
  // The account the auth state reports and a reload answers.
  std::optional<AuthUser> user;
  std::exception_ptr failure;
  std::shared_ptr<Gate> gate;
  std::vector<Call> calls;

 private:
  QCoro::Task<void> answer(QString name, QStringList arguments) {
    calls.push_back(Call{name, arguments});
    auto waitFor = std::move(gate);
    auto fail = std::exchange(failure, nullptr);
    if (waitFor)
      co_await waitFor->pass();
    if (fail)
      std::rethrow_exception(fail);
  }
};

class RecordingTelemetry final : public Telemetry {
 public:
  QCoro::Task<void> logEvent(QString, QVariantMap) override { co_return; }
  QCoro::Task<void> recordError(std::exception_ptr, QString, QString reason) override {
    reasons << reason;
    co_return;
  }
  QStringList reasons;
};

inline std::exception_ptr authFailure(AuthFailureCode code) {
  return std::make_exception_ptr(AuthFailure(code));
}

inline AuthRoutes testAuthRoutes() {
  return AuthRoutes{.signIn = QStringLiteral("/sign-in"),
                    .forgotPassword = QStringLiteral("/forgot-password"),
                    .invitePaste = QStringLiteral("/invite"),
                    .deleteAccount = QStringLiteral("/settings/delete-account"),
                    .verifyEmail = QStringLiteral("/verify-email"),
                    .home = QStringLiteral("/circles"),
                    .withFrom = [](const QString& path, const std::optional<QString>& from) {
                      return from ? path + QStringLiteral("?from=") +
                                        QString::fromUtf8(QUrl::toPercentEncoding(*from))
                                  : path;
                    }};
}

// The app's theme on this test program, once.
inline void useAppTheme() {
  static const bool themed = [] {
    applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
    return true;
  }();
  Q_UNUSED(themed);
}

// Turns the event loop until the posted work, the container's and the router's, has run.
inline void settle(state::ProviderContainer* container = nullptr) {
  for (int i = 0; i < 4; ++i) {
    if (container)
      container->flush();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace larkspan::testing
