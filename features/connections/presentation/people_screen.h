#pragma once

#include "core/widgets/recycled_list_view.h"
#include "features/connections/presentation/people_list_model.h"
#include "platform/state/consumer_widget.h"

#include <functional>
#include <vector>

namespace larkspan {

struct CircleInvitation;

// Where the people pages lead; the router gives the locations it spells. `circleInvitationRow` makes the
// answer row of a circle invitation (none: the invitation's name and inviter, without actions).
struct PeopleLocations {
  std::function<QString(const QString& uid)> personProfile;
  QString invitePeople;
  std::function<QWidget*(const CircleInvitation&, QWidget* parent)> circleInvitationRow;
};

// Everything the member does about other people on one scrolling page: invitations and requests waiting for
// an answer, finding people by e-mail and Google contacts, requests sent, connections, contact matches, who
// invited the member, and inviting. Keeps nothing itself; every part follows a provider. The page is a
// recycled list: only the rows in view have widgets, so a thousand connections cost what a screenful does.
class PeopleScreen final : public state::ConsumerWidget, private RecycledListView::Delegate {
  Q_OBJECT

 public:
  PeopleScreen(state::ProviderContainer& container, PeopleLocations locations, QWidget* parent = nullptr);

  RecycledListView* list() const { return list_; }
  const PeopleListModel& model() const { return model_; }

 protected:
  void build() override;

 private:
  QString kind(const QModelIndex& index) const override;
  QWidget* fixedWidget(const QModelIndex& index) const override;
  QWidget* create(const QString& kind, QWidget* parent) override;
  void bind(QWidget* widget, const QModelIndex& index) override;
  bool canRebind(const QWidget* widget) const override;

  void openInvite(const QString& email);
  void openProfile(const QString& uid);
  void inviteContact(const QString& email);

  PeopleLocations locations_;
  PeopleListModel model_;
  RecycledListView* list_ = nullptr;
  QWidget* title_ = nullptr;
  QWidget* lookup_ = nullptr;    // keeps its text and answer across rebuilds
  QWidget* findNote_ = nullptr;  // the fixed texts and buttons around it, kept too
  QWidget* matchButton_ = nullptr;
  QWidget* deviceCard_ = nullptr;
  QWidget* inviteButtons_ = nullptr;
  QWidget* inviteByEmail_ = nullptr;
  QWidget* howYouJoinedControls_ = nullptr;
  std::vector<QPointer<QWidget>> transient_;  // the last build's own rows, replaced by the next
};

}  // namespace larkspan
