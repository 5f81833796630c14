/*
 * Runs a sign-in action between a busy write and an outcome write, and gives form states a text
 * and a hash. The runner keeps no state of its own: it reads and writes the form through its
 * callbacks, and the busy value it writes first is what refuses a second action.
 */
#include "features/auth/presentation/auth_form_state.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_failure.h"

#include <QHashFunctions>

namespace larkspan {

QString authBusyActionName(AuthBusyAction action) {
  switch (action) {
    case AuthBusyAction::email:
      return QStringLiteral("email");
    case AuthBusyAction::google:
      return QStringLiteral("google");
    case AuthBusyAction::apple:
      return QStringLiteral("apple");
  }
  // The switch has no default, so a new enumerator needs its own case: reaching this point is
  // undefined behaviour.
  Q_UNREACHABLE();
}

QString AuthFormState::toString() const {
  return QStringLiteral("AuthFormState(busy: %1, errorMessage: %2)")
      .arg(busy ? authBusyActionName(*busy) : QStringLiteral("null"),
           errorMessage ? *errorMessage : QStringLiteral("null"));
}

size_t qHash(const AuthFormState& state, size_t seed) {
  // -1 stands for idle, since the enumerators start at 0 and email would otherwise hash like no
  // action.
  const int busy = state.busy ? static_cast<int>(*state.busy) : -1;
  return qHashMulti(seed, busy, state.errorMessage.value_or(QString()), state.errorMessage.has_value());
}

QCoro::Task<bool> runAuthFormAction(std::function<QCoro::Task<void>()> action, AuthBusyAction busy,
                                    std::function<bool()> mounted, std::function<AuthFormState()> read,
                                    std::shared_ptr<Telemetry> telemetry,
                                    std::function<void(AuthFormState)> write) {
  if (read().busy)
    co_return false;
  write(AuthFormState{.busy = busy, .errorMessage = std::nullopt});
  std::exception_ptr unexpected;
  try {
    co_await action();
    if (mounted())
      write(AuthFormState{});
    // The result is true even when the form has gone; just the write is skipped.
    co_return true;
  } catch (const AuthFailure& failure) {
    if (mounted())
      write(AuthFormState{.busy = std::nullopt, .errorMessage = failure.message()});
    co_return false;
  } catch (...) {
    // Kept for after the handler, because co_await is not allowed inside a catch block.
    unexpected = std::current_exception();
  }
  if (telemetry)
    co_await telemetry->recordError(unexpected, QString(), QStringLiteral("auth form"));
  if (mounted())
    write(AuthFormState{.busy = std::nullopt, .errorMessage = kAuthFormFallbackMessage});
  co_return false;
}

std::optional<QString> authFromParameter(const router::RouteState& state) {
  return state.queryParameter(QStringLiteral("from"));
}

}  // namespace larkspan
