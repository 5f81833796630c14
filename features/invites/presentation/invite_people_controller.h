#pragma once

#include "features/invites/domain/invite_link.h"
#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace larkspan {

class Telemetry;

// What the next invite link will be, the one created last, and the links being turned off.
struct InvitePeopleState {
  qint64 cap = 10;  // personal: 1..10000; group: the parsed field, 0 while it holds no valid number
  bool anonymous = false;
  bool creating = false;
  std::optional<InviteLink> created;
  std::optional<QString> pendingLinkId;  // kept across failed creates so the backend recognises a repeat
  std::optional<QString> errorMessage;   // of the last turn-off or copy, shown once
  QSet<QString> revoking;
  std::optional<QString> createErrorMessage;

  InvitePeopleState copyWith(auto&& change) const {
    InvitePeopleState next = *this;
    change(next);
    return next;
  }
  QString toString() const;
  friend bool operator==(const InvitePeopleState&, const InvitePeopleState&) = default;
};

size_t qHash(const InvitePeopleState& state, size_t seed = 0);

// The invite-people page's actions. A change of signed-in account starts it afresh; a create started before
// writes nothing afterwards, and a turn-off or copy that ends under another account only takes its link out
// of the turning-off set (its message belongs to the account that asked).
class InvitePeopleController final : public state::Notifier<InvitePeopleState>,
                                     public std::enable_shared_from_this<InvitePeopleController> {
 public:
  void setCap(qint64 cap);
  void setGroupCap(const QString& text);
  void setAnonymous(bool anonymous);
  // Ends when the create has ended; holds the controller alive meanwhile.
  QCoro::Task<void> create(qint64 cap);
  void startAnother();
  QCoro::Task<void> revoke(QString linkId);
  // True when the link's bare address went to the clipboard.
  QCoro::Task<bool> copy(InviteLink link);
  void clearError();

  // An InviteFailure's message; anything else is recorded under `reason` and reads "Something went wrong.
  // Try again.".
  static QCoro::Task<QString> messageFor(std::exception_ptr error, QString stackTrace,
                                         std::shared_ptr<Telemetry> telemetry, QString reason);

 protected:
  InvitePeopleState build() override;

 private:
  std::optional<QString> signedInUid();
  QCoro::Task<void> createLink(qint64 cap);
};

// Auto-dispose.
extern const state::NotifierProvider<InvitePeopleController> invitePeopleControllerProvider;

}  // namespace larkspan
