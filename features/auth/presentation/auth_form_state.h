#pragma once

#include "platform/router/route_state.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class Telemetry;

// The sign-in action that runs on a form.
enum class AuthBusyAction { email, google, apple };

QString authBusyActionName(AuthBusyAction action);

// The state of a sign-in form: the running action and the message of the last failure. Idle has both empty.
struct AuthFormState {
  std::optional<AuthBusyAction> busy;
  std::optional<QString> errorMessage;

  bool isIdle() const { return !busy; }
  // "AuthFormState(busy: email, errorMessage: ...)"
  QString toString() const;

  friend bool operator==(const AuthFormState&, const AuthFormState&) = default;
};

size_t qHash(const AuthFormState& state, size_t seed = 0);

inline const QString kAuthFormFallbackMessage = QStringLiteral("Something went wrong. Try again.");

// Runs one sign-in action with busy and error handling; true when it succeeded. Refused (false, nothing
// written) while the form is busy. Every write after the await is skipped once `mounted` says false. A
// failure that is not an AuthFailure is recorded with the reason "auth form" before its message is shown.
QCoro::Task<bool> runAuthFormAction(std::function<QCoro::Task<void>()> action, AuthBusyAction busy,
                                    std::function<bool()> mounted, std::function<AuthFormState()> read,
                                    std::shared_ptr<Telemetry> telemetry,
                                    std::function<void(AuthFormState)> write);

// The return location the auth gate attached to an auth page: its "from" query parameter, or none.
std::optional<QString> authFromParameter(const router::RouteState& state);

}  // namespace larkspan
