/*
 * Builds the texts for a failed account deletion and converts the result of an account sync to and
 * from JSON. Reading is strict: a malformed field throws AccountSyncFormatException instead of
 * falling back to a default. The same kind names serve toJson and toString.
 */
#include "features/auth/domain/account_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

namespace larkspan {

namespace {

// Indexed by the enumerator's numeric value in describe, so the order must match the enum and a
// new code needs an entry here.
const char* const kCodeNames[] = {"requiresRecentLogin", "network", "unknown"};

QString kindName(IdentityKind kind) {
  return kind == IdentityKind::email ? QStringLiteral("email") : QStringLiteral("phone");
}

// A free function because the constructor needs the text for its base class, before code_ and
// debugCode_ are initialised.
QString describe(AccountDeletionFailureCode code, const std::optional<QString>& debugCode) {
  return QStringLiteral("AccountDeletionFailure(code: %1, debugCode: %2)")
      .arg(QString::fromLatin1(kCodeNames[static_cast<int>(code)]),
           debugCode.value_or(QStringLiteral("null")));
}

// A missing key yields an undefined value, which is not a bool, so it throws just like a number or
// a string.
bool requiredFlag(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (!value.isBool())
    throw AccountSyncFormatException(
        QStringLiteral("syncAccount: \"%1\" is not true or false").arg(QLatin1String(key)));
  return value.toBool();
}

}  // namespace

QString accountDeletionFailureMessage(AccountDeletionFailureCode code) {
  switch (code) {
    case AccountDeletionFailureCode::requiresRecentLogin:
      return QStringLiteral("For your security, confirm it's you first.");
    case AccountDeletionFailureCode::network:
      return QStringLiteral("You're offline, or the connection dropped. Try again.");
    case AccountDeletionFailureCode::unknown:
      break;
  }
  // Serves unknown and also a value outside the enum.
  return QStringLiteral("Your account wasn't deleted. Try again.");
}

AccountDeletionFailure::AccountDeletionFailure(AccountDeletionFailureCode code,
                                               std::optional<QString> debugCode)
    : base::Failure(accountDeletionFailureMessage(code), describe(code, debugCode)),
      code_(code),
      debugCode_(std::move(debugCode)) {}

QString AccountDeletionFailure::toString() const {
  return describe(code_, debugCode_);
}

// Only a missing "indexedKinds" leaves the list empty; an explicit null is not an array and
// throws. One unknown kind rejects the whole result. Order and duplicates are kept.
AccountSyncResult AccountSyncResult::fromJson(const QJsonObject& json) {
  AccountSyncResult result;
  result.emailVerified = requiredFlag(json, "emailVerified");
  result.phoneVerified = requiredFlag(json, "phoneVerified");
  result.discoverable = requiredFlag(json, "discoverable");
  const QJsonValue kinds = json.value(QLatin1String("indexedKinds"));
  if (kinds.isUndefined())
    return result;
  if (!kinds.isArray())
    throw AccountSyncFormatException(QStringLiteral("syncAccount: \"indexedKinds\" is not a list"));
  for (const QJsonValue& kind : kinds.toArray()) {
    if (kind == QJsonValue(QStringLiteral("email")))
      result.indexedKinds.push_back(IdentityKind::email);
    else if (kind == QJsonValue(QStringLiteral("phone")))
      result.indexedKinds.push_back(IdentityKind::phone);
    else
      throw AccountSyncFormatException(
          QStringLiteral("syncAccount: an indexed kind is neither \"email\" nor \"phone\""));
  }
  return result;
}

// Writes "indexedKinds" even when empty, in the form fromJson reads back.
QJsonObject AccountSyncResult::toJson() const {
  QJsonArray kinds;
  for (IdentityKind kind : indexedKinds)
    kinds.append(kindName(kind));
  return QJsonObject{{QStringLiteral("emailVerified"), emailVerified},
                     {QStringLiteral("phoneVerified"), phoneVerified},
                     {QStringLiteral("discoverable"), discoverable},
                     {QStringLiteral("indexedKinds"), kinds}};
}

QString AccountSyncResult::toString() const {
  QStringList kinds;
  for (IdentityKind kind : indexedKinds)
    kinds << kindName(kind);
  const auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral(
             "AccountSyncResult(emailVerified: %1, phoneVerified: %2, discoverable: %3, indexedKinds: [%4])")
      .arg(flag(emailVerified), flag(phoneVerified), flag(discoverable), kinds.join(QStringLiteral(", ")));
}

// Folds the list as base-3 digits, adding 1 so that a kind of value 0 still counts. For values 0
// and 1, the list [0, 1] gives 1 * 3 + 2 = 5, [1, 0] gives 2 * 3 + 1 = 7, and an empty list gives
// 0.
size_t qHash(const AccountSyncResult& result, size_t seed) {
  size_t kinds = 0;
  for (IdentityKind kind : result.indexedKinds)
    kinds = kinds * 3 + static_cast<size_t>(kind) + 1;
  return qHashMulti(seed, result.emailVerified, result.phoneVerified, result.discoverable, kinds);
}

}  // namespace larkspan
