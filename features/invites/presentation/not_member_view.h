#pragma once

#include "features/invites/presentation/invite_routes.h"
#include "platform/state/consumer_widget.h"

#include <QPointer>

#include <functional>

class QPushButton;

namespace larkspan {

class InviteStatusView;

// The not-a-member block: finish joining or sign out, through the not-a-member controller, with its error
// and busy state. The not-a-member page shows it with the page's texts and nothing after either action (the
// gate leads on); the invite page shows it with its own message, goes to the circles after finishing and
// hands a sign-out to `onSignedOut`.
class NotMemberView : public state::ConsumerWidget {
  Q_OBJECT

 public:
  struct Texts {
    QString message;
    std::optional<QString> detail;
  };
  struct Config {
    Texts texts;
    bool wide = false;
    std::function<void()> onFinished;   // after a finish that answered true; none: nothing
    std::function<void()> onSignedOut;  // after a sign-out that succeeded
    std::function<void(bool busy)> onBusyChanged;
  };

  NotMemberView(state::ProviderContainer& container, Config config, QWidget* parent = nullptr);

  QPushButton* finishButton() const { return finish_; }
  QPushButton* signOutButton() const { return signOut_; }

 protected:
  void build() override;

 private:
  QCoro::Task<void> finishJoining();
  QCoro::Task<void> signOut();

  Config config_;
  QPointer<InviteStatusView> view_;
  QPointer<QPushButton> finish_;
  QPointer<QPushButton> signOut_;
};

}  // namespace larkspan
