#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

namespace fb::auth {

// One sign-in method linked to an account, as the service lists it.
struct UserInfo {
  QString providerId;  // "password", "google.com", "apple.com", "phone" ...
  QString uid;         // the account's id at that provider (the e-mail for "password")
  std::optional<QString> email;
  std::optional<QString> displayName;
  std::optional<QString> photoUrl;
  std::optional<QString> phoneNumber;

  friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

struct UserMetadata {
  QDateTime creationTime;    // invalid when the service gave none
  QDateTime lastSignInTime;  // invalid when the service gave none

  friend bool operator==(const UserMetadata&, const UserMetadata&) = default;
};

// A snapshot of the signed-in account's record. Values, not a live handle: Auth::currentUser() gives the
// newest.
struct User {
  QString uid;
  std::optional<QString> email;
  bool emailVerified = false;
  std::optional<QString> displayName;
  std::optional<QString> photoUrl;
  std::optional<QString> phoneNumber;
  std::vector<UserInfo> providerData;  // in the service's order
  UserMetadata metadata;

  friend bool operator==(const User&, const User&) = default;
};

// A decoded ID token. The token itself is a bearer credential: never log it.
struct IdTokenResult {
  QString token;
  QDateTime authTime;
  QDateTime issuedAtTime;
  QDateTime expirationTime;
  QString signInProvider;  // "password", "google.com", "custom" ...
  QJsonObject claims;      // every claim of the token's payload
};

// What a sign-in, re-authentication or link proves. Build it with EmailAuthProvider or GoogleAuthProvider.
// Holds a password or a provider token: never log it.
class AuthCredential {
 public:
  const QString& providerId() const { return providerId_; }
  const QString& email() const { return email_; }
  const QString& password() const { return password_; }
  const QString& idToken() const { return idToken_; }
  const QString& accessToken() const { return accessToken_; }

 private:
  friend class EmailAuthProvider;
  friend class GoogleAuthProvider;
  AuthCredential() = default;

  QString providerId_;
  QString email_;
  QString password_;
  QString idToken_;
  QString accessToken_;
};

class EmailAuthProvider {
 public:
  static inline const QString kProviderId = QStringLiteral("password");
  static AuthCredential credential(const QString& email, const QString& password);
};

class GoogleAuthProvider {
 public:
  static inline const QString kProviderId = QStringLiteral("google.com");
  // A Google credential from the ID token of a Google sign-in (the access token is optional).
  static AuthCredential credential(const QString& idToken, const QString& accessToken = QString());
};

struct AdditionalUserInfo {
  QString providerId;
  bool isNewUser = false;
};

// The result of a sign-in, re-authentication or link. user is absent only when the service gave no account.
struct UserCredential {
  std::optional<User> user;
  AdditionalUserInfo additionalUserInfo;
};

// What an e-mail action code does, as the service reports it.
enum class ActionCodeOperation {
  passwordReset,
  verifyEmail,
  recoverEmail,
  emailSignIn,
  verifyAndChangeEmail,
  revertSecondFactorAddition,
  unknown,
};

struct ActionCodeInfo {
  ActionCodeOperation operation = ActionCodeOperation::unknown;
  struct Data {
    std::optional<QString> email;          // the address the code applies to
    std::optional<QString> previousEmail;  // the other address of an address change, where there is one

    friend bool operator==(const Data&, const Data&) = default;
  } data;

  friend bool operator==(const ActionCodeInfo&, const ActionCodeInfo&) = default;
};

}  // namespace fb::auth

Q_DECLARE_METATYPE(std::optional<fb::auth::User>)
