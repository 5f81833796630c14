#pragma once

#include "features/auth/domain/google_sign_in_client.h"
#include "platform/base/scheduler.h"

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace larkspan {

class LoopbackHttpListener;

// Google sign-in as an installed application: the authorization-code grant with PKCE (S256), the consent
// page in the system browser, and the answer on a loopback listener at a port the system picks.
//
//   open listener ─> verifier, state ─> wait (300 s) ─> launch browser ─> code ─> token exchange ─> answer
//        └──────────────── the listener is closed on every path before the result or failure ──┘
//
// Keeps no session and no tokens: every call runs the whole flow with its own listener, verifier and state.
// The client secret and the codes never reach a failure, a log or a telemetry record. UI thread.
class DesktopGoogleSignInClient final : public GoogleSignInClient {
 public:
  // The desktop OAuth client and the hosts of Google's two endpoints (scheme, host and port; the paths are
  // Google's and fixed).
  struct Config {
    QString clientId;
    QString clientSecret;  // never shown or logged
    QUrl authorizationOrigin;
    QUrl tokenOrigin;
  };

  // Opens an address in the system's default browser as an external application; false when it could not.
  using Launcher = std::function<QCoro::Task<bool>(QUrl)>;

  static constexpr std::chrono::seconds kTimeLimit{300};
  // The token exchange's own bound; a time-out is a network failure.
  static constexpr std::chrono::seconds kTokenExchangeTimeout{60};
  static constexpr const char* kTimeLimitTimer = "auth.google-sign-in-limit";

  // network: the surrounding context's HTTP client, or none for a new one. The scheduler runs the time limit
  // and must outlive every flow.
  DesktopGoogleSignInClient(Config config, Launcher launch, std::shared_ptr<QNetworkAccessManager> network,
                            base::Scheduler& scheduler);
  ~DesktopGoogleSignInClient() override;

  QCoro::Task<std::optional<QString>> authenticate() override;
  QCoro::Task<QString> authorizeGoogleApi(QStringList scopes) override;
  QCoro::Task<void> signOut() override;

  // The token endpoint: the configured origin with the path "/token".
  QUrl token() const;
  // The consent page's address with its eight parameters in their order.
  QUrl authorizationUri(const QString& redirectUri, const QStringList& scopes, const QString& state,
                        const QString& verifier) const;
  // The whole browser flow for the scopes; the token answer.
  QCoro::Task<QJsonObject> authorize(QStringList scopes);

  // Waits for the browser's answer on the listener: requests without "code" or "error" get 404; the first
  // with either is answered with the result page and ends the wait; the code, when its state is `state`.
  static QCoro::Task<QString> awaitAuthorizationCode(LoopbackHttpListener& listener, QString state);
  // S256: the SHA-256 of the verifier in URL-safe Base64 without padding.
  static QString pkceChallenge(const QString& verifier);
  // `count` bytes of the secure random source in URL-safe Base64 without padding.
  static QString randomUrlSafe(int count);

 private:
  QCoro::Task<QJsonObject> exchange(QString code, QString redirectUri, QString verifier);

  Config config_;
  Launcher launch_;
  std::shared_ptr<QNetworkAccessManager> network_;
  base::Scheduler& scheduler_;
};

}  // namespace larkspan
