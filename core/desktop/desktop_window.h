#pragma once

#include "platform/plugins/notification_area.h"
#include "platform/plugins/window_manager.h"
#include "platform/state/stream.h"
#include "platform/state/stream_controller.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace larkspan {

// Everything the user sees of the window as a whole: its size, place and title, whether it shows at start or
// waits in the notification area, closing that only hides it, the icon with its tooltip and menu, and
// quitting.
//
// One per process, made by start-up from the host's two plugins and owned by it; start-up hands it to the
// provider container (desktopWindowProvider) for the parts that show the window later. It is the only
// listener of both plugins. UI thread only.
//
//   hidden (host) -> start -> shown (unless minimized) <-> hidden (close request / icon, menu, notice)
//                                                      -> quit: icon removed, window destroyed, program ends
//
// Where the desktop has no notification area, hiding would leave a window nobody can reach: the window is
// then shown even when started minimized, and a close request quits.
class DesktopWindow final : public plugins::WindowListener, public plugins::NotificationAreaListener {
 public:
  static constexpr const char* kTitle = "Larkspan";
  static constexpr const char* kTrayIconAsset = "assets/desktop/tray_icon.ico";
  static constexpr QSize kSize{1200, 800};
  static constexpr QSize kMinimumSize{400, 600};
  enum MenuId : int { kOpenItem = 1, kSeparatorItem = 2, kQuitItem = 3 };

  // The plugins outlive this object (the host owns them).
  DesktopWindow(plugins::WindowManager& window, plugins::NotificationArea& notificationArea);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // True when one argument is exactly "--minimized".
  static bool minimizedRequested(const QStringList& arguments);
  // The icon's menu: "Open Larkspan", a separator, "Quit".
  static QList<plugins::TrayMenuItem> menuItems();

  // Prepares the window and the icon; once. Completes when the window is sized, centred and titled, its
  // showing (unless minimized) has been started and the icon is in place. A plugin failure fails it.
  QCoro::Task<> start(bool minimized);

  // Shows the window (restoring it when minimized) and gives it the focus.
  void show();
  // Visible and focused; false while hidden, whatever had the focus before.
  bool isFocused() const;
  // isFocused() now, then again each time the window's events change it.
  state::Stream<bool> focusChanges() const;
  // Removes the icon, lets the window close again and destroys it, which ends the program.
  void quit();
  // A close request: hides the window into the notification area.
  void onWindowClose();

  // WindowListener, NotificationAreaListener
  void onWindowEvent(plugins::WindowEvent event) override;
  void onTrayIconEvent(plugins::TrayIconEvent event) override;
  void onTrayMenuItemChosen(int id) override;

 private:
  void detach();

  plugins::WindowManager& window_;
  plugins::NotificationArea& notificationArea_;
  QList<plugins::TrayMenuItem> menu_;
  bool started_ = false;
  bool attached_ = false;
  bool quit_ = false;
  state::StreamController<bool> focusStream_;
};

}  // namespace larkspan
