#pragma once

#include "platform/state/family.h"
#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>
#include <optional>

namespace larkspan {

// One invite link's e-mailing: in flight, where it last went, or why it failed.
struct InviteEmailState {
  bool sending = false;
  std::optional<QString> sentTo;  // trimmed, as typed otherwise
  std::optional<QString> errorMessage;

  QString toString() const;
  friend bool operator==(const InviteEmailState&, const InviteEmailState&) = default;
};

size_t qHash(const InviteEmailState& state, size_t seed = 0);

// Has the backend e-mail one invite link to one address. One request at a time; an answer that arrives
// after the controller went, or after the signed-in account changed, shows nothing.
class InviteEmailController final : public state::Notifier<InviteEmailState>,
                                    public std::enable_shared_from_this<InviteEmailController> {
 public:
  explicit InviteEmailController(QString linkId) : linkId_(std::move(linkId)) {}

  QCoro::Task<void> send(QString email);
  void clearError();
  void reset();

 protected:
  InviteEmailState build() override { return {}; }

 private:
  QString linkId_;
};

// Auto-dispose, keyed by the link id.
extern const state::NotifierProviderFamily<QString, InviteEmailController> inviteEmailControllerProvider;

}  // namespace larkspan
