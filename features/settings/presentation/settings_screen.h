#pragma once

#include "features/auth/presentation/auth_routes.h"
#include "features/settings/presentation/settings_sources.h"
#include "platform/state/consumer_widget.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace larkspan {

class PersonAvatar;
class SettingsLayout;

// The locations the settings hub opens, handed in by the route table.
struct SettingsRoutes {
  QString editProfile;
  QString notifications;
  QString blockedPeople;
  QString deleteAccount;
  QString growthDashboard;
  QString adminReports;
  QString signIn;
  QString home;  // the Back bar's fallback
};

// The member's hub: who is signed in, the account pages, discoverability, this computer, the administrators'
// pages for administrators, signing out and account deletion.
class SettingsScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  SettingsScreen(state::ProviderContainer& container, SettingsRoutes routes, SettingsSources sources,
                 QWidget* parent = nullptr);

  QLabel* nameLabel() const { return name_; }
  QLabel* emailLabel() const { return email_; }
  PersonAvatar* avatar() const { return avatar_; }
  QWidget* adminSection() const { return admin_; }
  QPushButton* signOutButton() const { return signOut_; }

 protected:
  void build() override;

 private:
  QCoro::Task<void> signOut();

  SettingsRoutes routes_;
  SettingsSources sources_;
  SettingsLayout* layout_;
  PersonAvatar* avatar_;
  QLabel* name_;
  QLabel* email_;
  QWidget* admin_;
  QPushButton* signOut_;
};

}  // namespace larkspan
