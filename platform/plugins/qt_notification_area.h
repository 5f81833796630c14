#pragma once

#include "platform/plugins/notification_area.h"

#include <QString>

#include <memory>
#include <vector>

class QMenu;
class QObject;
class QSystemTrayIcon;

namespace plugins {

// NotificationArea over QSystemTrayIcon. The menu is not handed to the tray as its context menu: a right
// click is reported as an event and the module decides to pop the menu up, as it does on every platform.
//
// The icon's first showing loads its image and makes the tray (a session-bus connection, or a window of its
// own), work a window's first frame and first page should not wait for: setIcon checks the asset at once, but
// shows the icon only once every top-level window on its way to the screen has been exposed (or hidden
// again) and the event loop has then run out of work. Once the tray is made, setIcon shows at once.
class QtNotificationArea final : public NotificationArea {
 public:
  // `assetsFolder`: where asset paths are resolved.
  explicit QtNotificationArea(QString assetsFolder);
  ~QtNotificationArea() override;

  bool isAvailable() const override;
  void setIcon(const QString& asset) override;
  void setToolTip(const QString& text) override;
  void setMenu(const QList<TrayMenuItem>& items) override;
  void popUpMenu() override;
  void remove() override;

  void addListener(NotificationAreaListener* listener) override;
  void removeListener(NotificationAreaListener* listener) override;

  // For tests and diagnostics: the menu as built, or null before setMenu.
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }

 private:
  // Both may be deleted from inside their own signal (Quit chosen from the menu removes the icon).
  struct DeleteLater {
    void operator()(QObject* object) const;
  };

  void ensureTray();
  void showIcon();
  void notifyEvent(TrayIconEvent event);
  void notifyChosen(int id);

  QString assetsFolder_;
  QString asset_;
  QString toolTip_;
  std::unique_ptr<QSystemTrayIcon, DeleteLater> tray_;
  std::unique_ptr<QMenu, DeleteLater> menu_;
  // While the first showing waits for the windows' first frames; it calls showIcon, which deletes it.
  std::unique_ptr<QObject> waiting_;
  std::vector<NotificationAreaListener*> listeners_;
};

}  // namespace plugins
