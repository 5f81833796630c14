#pragma once

#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace larkspan {

struct ForgotPasswordState {
  bool busy = false;
  std::optional<QString> sentTo;  // set: the sent view shows
  std::optional<QString> errorMessage;

  // "ForgotPasswordState(busy: ..., sentTo: ..., errorMessage: ...)"
  QString toString() const;
  friend bool operator==(const ForgotPasswordState&, const ForgotPasswordState&) = default;
};

size_t qHash(const ForgotPasswordState& state, size_t seed = 0);

// Asks the backend to mail a password-reset link. The page never tells whether an account exists: only a
// malformed address, too many requests, no connection and unknown failures are shown; every other refusal
// shows the sent view as success does.
class ForgotPasswordController final : public state::Notifier<ForgotPasswordState> {
 public:
  QCoro::Task<void> send(QString email);
  ForgotPasswordState reset();

 protected:
  ForgotPasswordState build() override { return {}; }
};

// Auto-dispose: leaving the page drops the state.
extern const state::NotifierProvider<ForgotPasswordController> forgotPasswordControllerProvider;

}  // namespace larkspan
