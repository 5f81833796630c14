#pragma once

#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace larkspan {

class Telemetry;

struct VerifyEmailState {
  bool resending = false;
  bool checking = false;
  std::optional<QString> errorMessage;
  std::optional<QString> notice;  // "Link sent."

  // "VerifyEmailState(resending: ..., checking: ..., errorMessage: ..., notice: ...)"
  QString toString() const;
  friend bool operator==(const VerifyEmailState&, const VerifyEmailState&) = default;
};

size_t qHash(const VerifyEmailState& state, size_t seed = 0);

// When a verification link was last asked for in this process; none at first. Memory only, so the resend
// cooldown survives leaving the page but not a restart.
class VerificationEmailSentAt final : public state::Notifier<std::optional<QDateTime>> {
 public:
  QDateTime markSent();

 protected:
  std::optional<QDateTime> build() override { return std::nullopt; }
};

// Keep-alive.
extern const state::NotifierProvider<VerificationEmailSentAt> verificationEmailSentAtProvider;

// The verification page's checks and resends. A check and a resend may overlap; each refuses while its own
// one runs and changes only its own flag. Never navigates: once the e-mail counts as verified the auth gate
// leads on.
class VerifyEmailController final : public state::Notifier<VerifyEmailState> {
 public:
  static inline const QString kNotConfirmed =
      QStringLiteral("Not confirmed yet. Open the link in the email, then try again.");
  static inline const QString kLinkSent = QStringLiteral("Link sent.");

  // A silent check (the page's background one) shows nothing and keeps any message.
  QCoro::Task<void> checkNow(bool reportUnverified = false);
  QCoro::Task<void> resend();
  // A failure is recorded with the reason "sign out" and otherwise ignored.
  QCoro::Task<void> signOut();

  // The text for a failure: an AuthFailure's message (none when cancelled); anything else is recorded with
  // `reason` first and reads "Something went wrong. Try again.".
  static QCoro::Task<std::optional<QString>> messageFor(std::exception_ptr failure, QString stack,
                                                        std::shared_ptr<Telemetry> telemetry, QString reason);

 protected:
  VerifyEmailState build() override { return {}; }
};

// Auto-dispose: the message and notice go with the page.
extern const state::NotifierProvider<VerifyEmailController> verifyEmailControllerProvider;

}  // namespace larkspan
