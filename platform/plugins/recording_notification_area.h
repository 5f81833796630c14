#pragma once

#include "platform/plugins/notification_area.h"

#include <QStringList>

#include <vector>

namespace plugins {

// Test double: keeps the icon's state and a log of every call ("icon:<asset>", "toolTip:<text>",
// "menu:<keys>", "popUpMenu", "remove"). The test plays the user with press and choose, and the desktop with
// setAvailable.
class RecordingNotificationArea final : public NotificationArea {
 public:
  bool isAvailable() const override { return available_; }
  void setIcon(const QString& asset) override;
  void setToolTip(const QString& text) override;
  void setMenu(const QList<TrayMenuItem>& items) override;
  void popUpMenu() override;
  void remove() override;

  void addListener(NotificationAreaListener* listener) override;
  void removeListener(NotificationAreaListener* listener) override;

  void setAvailable(bool available) { available_ = available; }
  void press(TrayIconEvent event);
  void choose(int id);

  const QStringList& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  bool isShown() const { return shown_; }
  const QString& icon() const { return icon_; }
  const QString& toolTip() const { return toolTip_; }
  const QList<TrayMenuItem>& menu() const { return menu_; }
  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  bool available_ = true;
  bool shown_ = false;
  QString icon_;
  QString toolTip_;
  QList<TrayMenuItem> menu_;
  QStringList calls_;
  std::vector<NotificationAreaListener*> listeners_;
};

}  // namespace plugins
