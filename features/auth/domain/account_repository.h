#pragma once

#include "platform/base/failure.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace larkspan {

enum class AccountDeletionFailureCode { requiresRecentLogin, network, unknown };

QString accountDeletionFailureMessage(AccountDeletionFailureCode code);

// What deleting the account fails with; debugCode is the callable's error code or the type of an unexpected
// exception, never shown.
class AccountDeletionFailure : public base::Failure {
 public:
  explicit AccountDeletionFailure(AccountDeletionFailureCode code,
                                  std::optional<QString> debugCode = std::nullopt);

  AccountDeletionFailureCode code() const { return code_; }
  const std::optional<QString>& debugCode() const { return debugCode_; }
  QString message() const { return accountDeletionFailureMessage(code_); }
  // "AccountDeletionFailure(code: network, debugCode: unavailable)"
  QString toString() const;

  friend bool operator==(const AccountDeletionFailure& a, const AccountDeletionFailure& b) {
    return a.code_ == b.code_ && a.debugCode_ == b.debugCode_;
  }

 private:
  AccountDeletionFailureCode code_;
  std::optional<QString> debugCode_;
};

// A kind of identity the backend indexes for finding people.
enum class IdentityKind { email, phone };

// A sync answer that does not have the fields and types the client reads.
class AccountSyncFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// The backend's view of the account after a sync.
struct AccountSyncResult {
  bool emailVerified = false;
  bool phoneVerified = false;
  bool discoverable = false;
  std::vector<IdentityKind> indexedKinds;  // empty when the answer has none

  // Strict: the three flags must be booleans; "indexedKinds", when present, a list of "email" and "phone".
  // Throws AccountSyncFormatException otherwise.
  static AccountSyncResult fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  QString toString() const;

  friend bool operator==(const AccountSyncResult&, const AccountSyncResult&) = default;
};

size_t qHash(const AccountSyncResult& result, size_t seed = 0);

// The two account-wide requests only the backend can carry out.
class AccountRepository {
 public:
  virtual ~AccountRepository() = default;

  // The backend deletes the account, then this device signs out (a failing sign-out is ignored). Fails only
  // with AccountDeletionFailure.
  virtual QCoro::Task<void> deleteAccount() = 0;
  // Has the backend bring its records of the account up to date. Passes the callable's failure, or the
  // format failure of its answer, on unchanged.
  virtual QCoro::Task<AccountSyncResult> syncAccount() = 0;
};

}  // namespace larkspan
