#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/state/override.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace fb {
class AppRegistry;
}
namespace plugins {
class NotificationArea;
class SecureKeyStorage;
class WindowManager;
}  // namespace plugins

namespace larkspan {

// What start-up takes from the host: its plugins, and how to show the root view and end the program.
struct StartupHost {
  QStringList arguments;
  plugins::WindowManager* window = nullptr;               // required
  plugins::NotificationArea* notificationArea = nullptr;  // required
  // The host's backend registry; none: start-up keeps one of its own.
  fb::AppRegistry* apps = nullptr;
  // Where signed-in sessions are kept; none: the platform's secure storage.
  std::shared_ptr<plugins::SecureKeyStorage> sessionStorage;
  // Makes the widget the one view the window shows; takes ownership.
  std::function<void(QWidget*)> setRootView;
  // Ends the program with the code.
  std::function<void(int)> exit;
  // Put after start-up's own overrides in the container: tests replace sources with them.
  std::vector<state::Override> overrides;
};

// The start-up sequence, each step awaited before the next, on the UI thread:
//   1. the theme and the locale of the application;
//   2. the callable-functions adapter, installed for every callable function of the app;
//   3. the desktop window and the notification-area icon ("--minimized" among the arguments keeps the
//      window hidden);
//   4. the bundled fonts and their licences;
//   5. the backend's default app with the built-in options;
//   6. the document database's cache settings;
//   7. the telemetry and its crash handlers;
//   8. the root view inside the provider container, which lives as long as the module.
// Between steps 3 and 4 the event loop turns once, so that a shown window draws its first (empty) frame
// before the root view is built. A failing step ends the sequence there: the window then shows "Larkspan
// could not start." with the reason and a "Quit" button, which ends the program with exit code 1. Without a
// window to show it in, the reason goes to the error stream and the program ends at once with code 1.
QCoro::Task<void> bootstrap(StartupHost host);

}  // namespace larkspan
