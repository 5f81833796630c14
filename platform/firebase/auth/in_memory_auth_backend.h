#pragma once

#include "platform/base/clock.h"
#include "platform/firebase/auth/auth_backend.h"
#include "platform/firebase/auth/auth_exception.h"

#include <QJsonObject>
#include <QObject>

#include <map>
#include <optional>
#include <set>

namespace fb::auth {

enum class AuthOperation {
  signUp,
  signInWithPassword,
  signInWithCustomToken,
  signInWithIdp,
  linkEmailPassword,
  lookup,
  refresh,
  deleteAccount,
  resetPassword,
  applyOobCode,
};

// An authentication service in memory, for tests: accounts, ID tokens (unsigned JWTs with the claims the real
// service puts in them), refresh tokens and e-mail action codes, answering with the real service's error
// messages. Controls let a test make a token's claims lag the account record, make refreshes or any other
// operation fail with a chosen error, hold an operation until the test releases it, and count calls.
// Share it (std::shared_ptr) between Auth instances to model a restart of the client. UI thread only.
class InMemoryAuthBackend final : public QObject, public AuthBackend {
  Q_OBJECT

 public:
  // clock (null: the system clock) dates tokens and must outlive the backend.
  explicit InMemoryAuthBackend(const base::Clock* clock = nullptr,
                               QString projectId = QStringLiteral("larkspan-h7w2k"));

  // --- accounts ---
  // An account that signs in with this e-mail and password; returns its uid.
  QString addPasswordAccount(const QString& email, const QString& password, bool emailVerified = false,
                             std::optional<QString> displayName = std::nullopt);
  std::optional<User> account(const QString& uid) const;
  QString uidForEmail(const QString& email) const;
  int accountCount() const { return int(accounts_.size()); }
  void setEmailVerified(const QString& uid, bool verified);
  void setDisplayName(const QString& uid, std::optional<QString> displayName);
  void setDisabled(const QString& uid, bool disabled);
  void removeAccount(const QString& uid);
  // Developer claims carried by the account's ID tokens from their next issue on.
  void setCustomClaims(const QString& uid, const QJsonObject& claims);
  // Every refresh token of the account stops working ("TOKEN_EXPIRED").
  void revokeRefreshTokens(const QString& uid);

  // --- tokens ---
  // Claims laid over every ID token issued for uid from now on, whatever the record says: {"email_verified":
  // false} gives a token whose claims lag the record. An empty object ends it.
  void setTokenClaimOverrides(const QString& uid, const QJsonObject& overrides);
  // ID tokens issued from now on are not JWTs.
  void setIssueUndecodableTokens(bool undecodable) { undecodableTokens_ = undecodable; }
  void setTokenLifetime(qint64 seconds) { tokenLifetimeSeconds_ = seconds; }
  // Like the Auth emulator, make accounts in signInWithIdp even when asked not to (autoCreate false).
  void setIgnoreAutoCreate(bool ignore) { ignoreAutoCreate_ = ignore; }
  // How old a sign-in may be for deleteAccount to accept it.
  void setRecentLoginWindow(qint64 seconds) { recentLoginSeconds_ = seconds; }

  // --- credentials it accepts ---
  static QString customToken(const QString& uid, const QJsonObject& claims = {});
  static QString googleIdToken(const QString& subject, const QString& email, bool emailVerified = true,
                               std::optional<QString> displayName = std::nullopt);
  // requestType as the service names it: "VERIFY_EMAIL", "PASSWORD_RESET", "RECOVER_EMAIL",
  // "VERIFY_AND_CHANGE_EMAIL".
  QString createOobCode(const QString& requestType, const QString& email,
                        std::optional<QString> newEmail = {});
  void expireOobCode(const QString& code);

  // --- failures, holds, counts ---
  // The next `count` calls of op fail with error, before anything else is checked.
  void failNext(AuthOperation op, AuthException error, int count = 1);
  void failNextWithServerMessage(AuthOperation op, const QString& serverMessage, int count = 1) {
    failNext(op, AuthException::fromServerMessage(serverMessage), count);
  }
  // Every call of op fails with error until cleared with nullopt.
  void setFailure(AuthOperation op, std::optional<AuthException> error);
  // Every call of every operation fails with "network-request-failed".
  void setOffline(bool offline) { offline_ = offline; }
  // Calls of op wait (counted by waiting()) until release(op).
  void hold(AuthOperation op);
  void release(AuthOperation op);
  int waiting(AuthOperation op) const;
  int calls(AuthOperation op) const;

  // AuthBackend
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

 signals:
  void released(fb::auth::AuthOperation op);

 private:
  struct Account {
    User record;
    QString password;
    bool disabled = false;
    QString googleSubject;
    QJsonObject customClaims;
    QJsonObject tokenOverrides;
  };
  struct IdTokenEntry {
    QString uid;
    qint64 authTime = 0;
    qint64 expires = 0;
  };
  struct RefreshEntry {
    QString uid;
    qint64 authTime = 0;
    QString signInProvider;
    bool revoked = false;
  };
  struct OobCode {
    QString requestType;
    QString email;
    std::optional<QString> newEmail;
    bool expired = false;
  };
  struct OperationControl {
    int calls = 0;
    int waiting = 0;
    bool held = false;
    std::vector<AuthException> next;
    std::optional<AuthException> always;
  };

  QCoro::Task<void> enter(AuthOperation op);
  qint64 now() const;
  Account& accountOfIdToken(const QString& idToken);
  TokenGrant issueTokens(const QString& uid, qint64 authTime, const QString& signInProvider);
  QString issueIdToken(const QString& uid, qint64 authTime, const QString& signInProvider);
  SignInResponse signedIn(const QString& uid, const QString& providerId, bool isNewUser);
  QString newUid();
  QString ownerOf(const OobCode& code) const;
  // The entry of a code that can be used, and its owner's uid; throws as the service does for an unknown,
  // expired or orphaned code and for a disabled owner.
  std::pair<std::map<QString, OobCode>::iterator, QString> usableOobCode(const QString& oobCode);

  const base::Clock* clock_;
  QString projectId_;
  std::map<QString, Account> accounts_;
  std::map<QString, IdTokenEntry> idTokens_;
  std::map<QString, RefreshEntry> refreshTokens_;
  std::map<QString, OobCode> oobCodes_;
  std::map<AuthOperation, OperationControl> controls_;
  bool undecodableTokens_ = false;
  bool offline_ = false;
  bool ignoreAutoCreate_ = false;
  qint64 tokenLifetimeSeconds_ = 3600;
  qint64 recentLoginSeconds_ = 300;
  quint64 serial_ = 0;
};

}  // namespace fb::auth
