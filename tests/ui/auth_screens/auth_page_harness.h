/*
 * Puts real auth screens on test doubles: a provider container is given the scripted session and
 * the recording telemetry, and a router builds each page from that container. The constructor goes
 * as far as showing the first page and flushing, so a test can fetch it with page(), act on its
 * widgets and call flush() before reading the outcome. Places the auth pages only lead to are
 * plain labels bearing their path. Teardown runs the other way, pages before container.
 */
#pragma once

// The auth pages in a router of their own, over a scripted session, in a window of a chosen width.

#include "core/theme/app_theme.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/auth_form_state.h"
#include "features/auth/presentation/forgot_password_screen.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "platform/base/fake_scheduler.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace larkspan::testing {

class AuthPageHarness {
 public:
  // `user`: the account the session reports; `scheduler`: the container's clock and timers.
  AuthPageHarness(const QString& initial, QSize size, std::optional<AuthUser> user = std::nullopt,
                  std::shared_ptr<base::FakeScheduler> scheduler = nullptr)
      : fake(scheduler) {
    // Set before the container exists because the auth state stream reports the account once, as
    // it is when the stream is asked for. A later change to user shows only in currentUser() and
    // reloadUser().
    auth->user = std::move(user);
    // The app's look, as the program has it (once per test process).
    static const bool themed = [] {
      // Needs the QApplication, so it runs with the first harness and not during static
      // initialisation.
      applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
      return true;
    }();
    Q_UNUSED(themed);
    container = std::make_unique<state::ProviderContainer>(
        std::move(scheduler),
        std::vector<state::Override>{
            authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
            telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry))});
    router::RouterConfig config;
    // The route builders capture this reference, which is bound to the container itself, so they
    // still work after the constructor has returned and until the container is reset.
    auto& c = *container;
    config.routes.push_back(router::Route{QStringLiteral("/sign-in"), QStringLiteral("signIn"),
                                          [&c](const router::RouteState& state) -> std::unique_ptr<QWidget> {
                                            return std::make_unique<SignInScreen>(c, testAuthRoutes(),
                                                                                  authFromParameter(state));
                                          }});
    config.routes.push_back(
        router::Route{QStringLiteral("/forgot-password"), QStringLiteral("forgotPassword"),
                      [this, &c](const router::RouteState& state) -> std::unique_ptr<QWidget> {
                        // Noted on every build of this page, so extras.back() is what the latest
                        // visit was handed.
                        extras.push_back(state.extra);
                        std::optional<QString> prefill;
                        // Only a text extra fills in the address. A visit without one has an
                        // invalid QVariant and leaves the field's prefill at nullopt.
                        if (state.extra.typeId() == QMetaType::QString)
                          prefill = state.extra.toString();
                        return std::make_unique<ForgotPasswordScreen>(c, testAuthRoutes(),
                                                                      authFromParameter(state), prefill);
                      }});
    config.routes.push_back(router::Route{QStringLiteral("/verify-email"), QStringLiteral("verifyEmail"),
                                          [&c](const router::RouteState&) -> std::unique_ptr<QWidget> {
                                            return std::make_unique<VerifyEmailScreen>(c, testAuthRoutes());
                                          }});
    for (const QString& path : {QStringLiteral("/invite"), QStringLiteral("/circles"),
                                QStringLiteral("/settings/delete-account")}) {
      // The path is captured by value because the builder runs after the loop's list is gone.
      config.routes.push_back(router::Route{path, QString(), [path](const router::RouteState&) {
                                              auto page = std::make_unique<QLabel>(path);
                                              page->setObjectName(path);
                                              return page;
                                            }});
    }
    config.initialLocation = initial;
    router = std::make_unique<router::Router>(std::move(config));
    router->view()->resize(size);
    router->view()->show();
    flush();
  }

  // The pages use the container, so the router goes first. Settling in between runs the deletions
  // and posted work they leave behind while the container is still there to serve them.
  ~AuthPageHarness() {
    router.reset();
    settle(container.get());
    container.reset();
  }

  // Null when the current page is of another type, so a test can also use it to ask where it is.
  template <class Screen>
  Screen* page() const {
    return qobject_cast<Screen*>(router->currentPage());
  }
  void resize(QSize size) {
    router->view()->resize(size);
    flush();
  }
  // Repeats because one step can post work for the next: a scheduler callback may change a
  // provider, whose listeners then post events. Each settle() makes four passes, so a flush makes
  // twelve.
  void flush() {
    for (int i = 0; i < 3; ++i) {
      if (fake)
        fake->runUntilIdle();
      settle(container.get());
    }
  }

  // Null when no scheduler was passed in; flush() then only settles the container and the event
  // loop.
  std::shared_ptr<base::FakeScheduler> fake;
  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<router::Router> router;
  std::vector<QVariant> extras;
};

}  // namespace larkspan::testing
