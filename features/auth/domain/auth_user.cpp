/*
 * Translates between sign-in methods and the service's provider ids, and answers what an account's
 * methods imply. The account is treated as a value: the with functions return changed copies and
 * leave the original alone. Equality and the hash both reduce the provider list to a bit set, so
 * they agree with each other whatever the list's order.
 */
#include "features/auth/domain/auth_user.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace larkspan {

QString providerIdOf(AuthProviderKind kind) {
  switch (kind) {
    case AuthProviderKind::password:
      return QStringLiteral("password");
    case AuthProviderKind::google:
      return QStringLiteral("google.com");
    case AuthProviderKind::apple:
      return QStringLiteral("apple.com");
    case AuthProviderKind::other:
      break;
  }
  return {};
}

// Searches by providerIdOf, so the ids are written down once. `other` is left out of the list
// because it has no id of its own; it is the result when nothing matches, as for "phone".
AuthProviderKind authProviderKindFor(const QString& providerId) {
  for (auto kind : {AuthProviderKind::password, AuthProviderKind::google, AuthProviderKind::apple}) {
    if (providerId == providerIdOf(kind))
      return kind;
  }
  return AuthProviderKind::other;
}

bool AuthUser::hasProvider(AuthProviderKind kind) const {
  return std::find(providers.begin(), providers.end(), kind) != providers.end();
}

// A Google or Apple method is enough even while emailVerified is false; a password account depends
// on the flag alone.
bool AuthUser::countsAsVerified() const {
  return emailVerified || hasProvider(AuthProviderKind::google) || hasProvider(AuthProviderKind::apple);
}

bool AuthUser::hasPassword() const {
  return hasProvider(AuthProviderKind::password);
}

AuthUser AuthUser::withProviders(std::vector<AuthProviderKind> next) const {
  AuthUser copy = *this;
  copy.providers = std::move(next);
  return copy;
}

AuthUser AuthUser::withEmailVerified(bool verified) const {
  AuthUser copy = *this;
  copy.emailVerified = verified;
  return copy;
}

namespace {

QString optionalText(const std::optional<QString>& value) {
  return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("null");
}

// The kinds as a bit set, so that order does not count.
unsigned providerMask(const std::vector<AuthProviderKind>& kinds) {
  // Each kind sets the bit of its enumerator value: password and apple give 1 | 4 = 5 in either
  // order, and a repeated kind changes nothing.
  unsigned mask = 0;
  for (auto kind : kinds)
    mask |= 1u << static_cast<unsigned>(kind);
  return mask;
}

}  // namespace

QString AuthUser::toString() const {
  QStringList names;
  for (auto kind : providers) {
    // Indexed by enumerator value, so the order must follow AuthProviderKind. These are the kinds'
    // names, not the provider ids: "google", not "google.com".
    static const char* const kNames[] = {"password", "google", "apple", "other"};
    names << QString::fromLatin1(kNames[static_cast<int>(kind)]);
  }
  return QStringLiteral("AuthUser(uid: %1, email: %2, emailVerified: %3, displayName: %4, providers: [%5])")
      .arg(uid, optionalText(email), emailVerified ? QStringLiteral("true") : QStringLiteral("false"),
           optionalText(displayName), names.join(QStringLiteral(", ")));
}

bool operator==(const AuthUser& a, const AuthUser& b) {
  return a.uid == b.uid && a.email == b.email && a.emailVerified == b.emailVerified &&
         a.displayName == b.displayName && providerMask(a.providers) == providerMask(b.providers);
}

// Hashes the mask, not the list: users that differ only in provider order are equal and must hash
// alike.
size_t qHash(const AuthUser& user, size_t seed) {
  return qHashMulti(seed, user.uid, user.email.value_or(QString()), user.email.has_value(),
                    user.emailVerified, user.displayName.value_or(QString()), user.displayName.has_value(),
                    providerMask(user.providers));
}

}  // namespace larkspan
