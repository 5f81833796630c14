#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace larkspan {

// A sign-in method, with the provider id the authentication service names it by.
enum class AuthProviderKind { password, google, apple, other };

QString providerIdOf(AuthProviderKind kind);
// "password", "google.com", "apple.com"; every other id (phone, custom ...) is `other`.
AuthProviderKind authProviderKindFor(const QString& providerId);

// The signed-in account as every feature sees it. Immutable value.
struct AuthUser {
  QString uid;
  std::optional<QString> email;
  bool emailVerified = false;
  std::optional<QString> displayName;
  // In the service's order, each kind once.
  std::vector<AuthProviderKind> providers;

  // A verified e-mail address, or a Google or Apple sign-in.
  bool countsAsVerified() const;
  // No sign-in method of its own yet: the account an invitation's custom token signed in.
  bool isInvitePlaceholder() const { return providers.empty(); }
  bool hasPassword() const;
  bool hasProvider(AuthProviderKind kind) const;

  AuthUser withProviders(std::vector<AuthProviderKind> next) const;
  AuthUser withEmailVerified(bool verified) const;

  // "AuthUser(uid: ..., email: ..., emailVerified: ..., displayName: ..., providers: [...])"
  QString toString() const;

  // Providers compare as a set.
  friend bool operator==(const AuthUser& a, const AuthUser& b);
};

size_t qHash(const AuthUser& user, size_t seed = 0);

}  // namespace larkspan
