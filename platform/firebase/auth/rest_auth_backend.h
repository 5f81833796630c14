#pragma once

#include "platform/firebase/app/app.h"
#include "platform/firebase/auth/auth_backend.h"

#include <chrono>

class QNetworkAccessManager;

namespace fb::auth {

// The Identity Toolkit v1 and Secure Token REST APIs at the app's endpoints, with the app's API key. The
// network manager is not owned and must outlive the backend. Nothing of a request or reply body is logged.
class RestAuthBackend final : public AuthBackend {
 public:
  RestAuthBackend(QNetworkAccessManager& network, std::shared_ptr<const App> app,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

  QCoro::Task<SignInResponse> signUp(QString email, QString password) override;
  QCoro::Task<SignInResponse> signInWithPassword(QString email, QString password) override;
  QCoro::Task<SignInResponse> signInWithCustomToken(QString token) override;
  QCoro::Task<SignInResponse> signInWithIdp(AuthCredential credential, QString linkToIdToken,
                                            bool autoCreate) override;
  QCoro::Task<SignInResponse> linkEmailPassword(QString idToken, QString email, QString password) override;
  QCoro::Task<User> lookup(QString idToken) override;
  QCoro::Task<TokenGrant> refresh(QString refreshToken) override;
  QCoro::Task<void> deleteAccount(QString idToken) override;
  QCoro::Task<OobCodeInfo> resetPassword(QString oobCode, std::optional<QString> newPassword) override;
  QCoro::Task<void> applyOobCode(QString oobCode) override;

 private:
  // POSTs a JSON body to accounts:<method> and returns the reply object, or throws AuthException.
  QCoro::Task<QJsonObject> callAccounts(QString method, QJsonObject body);

  QNetworkAccessManager& network_;
  std::shared_ptr<const App> app_;
  std::chrono::milliseconds timeout_;
};

// Reading replies, exposed for tests of malformed input. Each throws AuthException "internal-error" when a
// required field is missing or has the wrong type.
namespace rest {
SignInResponse parseSignIn(const QJsonObject& reply, const QString& providerId);
TokenGrant parseRefresh(const QJsonObject& reply);
User parseLookup(const QJsonObject& reply);
}  // namespace rest

}  // namespace fb::auth
