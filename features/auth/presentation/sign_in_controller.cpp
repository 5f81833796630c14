/*
 * Runs the sign-in form's actions through one path. Each sign-in method wraps its repository call
 * in a coroutine and gives it to run(), which hands it to runAuthFormAction with callbacks that
 * read and write this notifier's state.
 */
#include "features/auth/presentation/sign_in_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"

namespace larkspan {

QCoro::Task<bool> SignInController::run(AuthBusyAction busy, std::function<QCoro::Task<void>()> action) {
  // Taken before the await and captured by value, so it can still be asked after the notifier is
  // gone. The provider disposes itself, so the page can leave during a sign-in; write then drops
  // the state.
  const auto live = liveness();
  auto telemetry = ref().read(telemetryProvider);
  const std::function<bool()> mounted = [live] { return live.isLive(); };
  const std::function<AuthFormState()> read = [this] { return state(); };
  const std::function<void(AuthFormState)> write = [this, live](AuthFormState next) {
    if (live)
      setState(std::move(next));
  };
  const bool done = co_await runAuthFormAction(action, busy, mounted, read, telemetry, write);
  co_return done;
}

QCoro::Task<bool> SignInController::signInWithEmail(QString email, QString password) {
  // A lambda coroutine reads its captures through its closure, which must outlive the await; run()
  // keeps its own copy as a by-value parameter.
  const std::function<QCoro::Task<void>()> action = [this, email = email.trimmed(),
                                                     password]() -> QCoro::Task<void> {
    auto repository = ref().read(authRepositoryProvider);
    co_await repository->signInWithEmail(email, password);
  };
  const bool done = co_await run(AuthBusyAction::email, action);
  co_return done;
}

QCoro::Task<bool> SignInController::signInWithGoogle() {
  const std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
    auto repository = ref().read(authRepositoryProvider);
    co_await repository->signInWithGoogle();
  };
  const bool done = co_await run(AuthBusyAction::google, action);
  co_return done;
}

QCoro::Task<bool> SignInController::signInWithApple() {
  const std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
    auto repository = ref().read(authRepositoryProvider);
    co_await repository->signInWithApple();
  };
  const bool done = co_await run(AuthBusyAction::apple, action);
  co_return done;
}

void SignInController::clearError() {
  // The screen calls this on every edit, so state is set only when there is a message to drop.
  if (state().errorMessage)
    setState(AuthFormState{.busy = state().busy, .errorMessage = std::nullopt});
}

const state::NotifierProvider<SignInController> signInControllerProvider{
    QStringLiteral("signInControllerProvider"), {.autoDispose = true}};

}  // namespace larkspan
