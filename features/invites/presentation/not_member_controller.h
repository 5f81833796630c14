#pragma once

#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>
#include <optional>

namespace larkspan {

struct NotMemberState {
  bool finishing = false;   // a finish-joining call runs
  bool signingOut = false;  // a sign-out runs
  std::optional<QString> errorMessage;

  bool busy() const { return finishing || signingOut; }
  friend bool operator==(const NotMemberState&, const NotMemberState&) = default;
};

// Finish joining or sign out, for a signed-in account with a sign-in method but no membership. The two are
// exclusive: a request while one runs is ignored.
class NotMemberController final : public state::Notifier<NotMemberState>,
                                  public std::enable_shared_from_this<NotMemberController> {
 public:
  static const QString kSeatExpiredMessage;
  static const QString kRevokedMessage;
  static const QString kDeletedMessage;

  // True when the backend made the account a member; false when it failed or the controller was busy.
  QCoro::Task<bool> finishJoining();
  // True when the account was signed out. A failed sign-out is recorded and leaves the account signed in
  // with "Something went wrong. Try again." shown: going on to the sign-in page would only bounce back.
  QCoro::Task<bool> signOut();

 protected:
  NotMemberState build() override { return {}; }
};

// Auto-dispose.
extern const state::NotifierProvider<NotMemberController> notMemberControllerProvider;

}  // namespace larkspan
