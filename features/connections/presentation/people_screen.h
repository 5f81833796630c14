#pragma once

#include "platform/state/consumer_widget.h"

#include <QHash>
#include <QPointer>

#include <functional>

class QVBoxLayout;

namespace larkspan {

// Where the people pages lead; the router gives the locations it spells.
struct PeopleLocations {
  std::function<QString(const QString& uid)> personProfile;
  QString invitePeople;
};

// Everything the member does about other people on one scrolling page: requests waiting for an answer,
// finding people by e-mail and Google contacts, requests sent, connections, contact matches, and inviting.
// Keeps nothing itself; every part follows a provider.
class PeopleScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  PeopleScreen(state::ProviderContainer& container, PeopleLocations locations, QWidget* parent = nullptr);

 protected:
  void build() override;

 private:
  void openInvite(const QString& email);
  void openProfile(const QString& uid);

  PeopleLocations locations_;
  QWidget* page_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  QWidget* lookup_ = nullptr;  // the e-mail lookup keeps its text and answer across rebuilds
  // Person rows by key (section, person, request), kept across rebuilds so a row's controls keep their state
  // with the person and a long list is not made again on every change.
  QHash<QString, QPointer<QWidget>> rows_;
};

}  // namespace larkspan
