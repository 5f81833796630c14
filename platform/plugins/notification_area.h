#pragma once

#include <QList>
#include <QString>

namespace canopy {
class PluginRegistrar;
}

namespace plugins {

// One entry of the icon's menu. The module picks the ids; a chosen item comes back by its id.
struct TrayMenuItem {
  int id = 0;
  QString key;
  QString label;
  bool separator = false;
  bool disabled = false;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

enum class TrayIconEvent { LeftButtonDown, LeftButtonUp, RightButtonDown, RightButtonUp };

class NotificationAreaListener {
 public:
  virtual void onTrayIconEvent(TrayIconEvent event) = 0;
  virtual void onTrayMenuItemChosen(int id) = 0;

 protected:
  ~NotificationAreaListener() = default;
};

// The program's icon in the notification area (the system tray), with its tooltip and its menu. UI thread
// only.
//
// Some desktops have no notification area (a bare X server, some Wayland shells): isAvailable() then says
// false, the calls below still succeed and keep their state, and nothing is shown. A caller that would hide
// its window into the icon must not do so then: the user would have no way back to it.
class NotificationArea {
 public:
  virtual ~NotificationArea() = default;

  // Asked each time: a notification area may appear or go while the program runs.
  virtual bool isAvailable() const = 0;

  // `asset` is a relative path inside the engine's asset folder ("assets/desktop/tray_icon.ico"); a path that
  // is absolute or climbs out of the folder is refused with std::invalid_argument. Setting the icon shows it.
  virtual void setIcon(const QString& asset) = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void setMenu(const QList<TrayMenuItem>& items) = 0;
  // Opens the menu last set at the pointer.
  virtual void popUpMenu() = 0;
  // Takes the icon and its menu away; a later setIcon shows them again.
  virtual void remove() = 0;

  // Listeners are not owned; a listener removes itself before it goes.
  virtual void addListener(NotificationAreaListener* listener) = 0;
  virtual void removeListener(NotificationAreaListener* listener) = 0;
};

// Publishes the QSystemTrayIcon implementation under the registrar's name.
void registerNotificationArea(canopy::PluginRegistrar* registrar);

// Whether `asset` names a file inside an asset folder: relative, no "." or ".." segment, no backslash, no
// drive.
bool isAssetPathInside(const QString& asset);

}  // namespace plugins
