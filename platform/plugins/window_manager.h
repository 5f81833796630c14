#pragma once

#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace canopy {
class PluginRegistrar;
}

namespace plugins {

// What happens to the host's top-level window, as the window-management plugin reports it.
enum class WindowEvent {
  CloseRequested,  // the user asked to close while closing is prevented; the window is still there
  Focus,
  Blur,
  Shown,
  Hidden,
};

class WindowListener {
 public:
  virtual void onWindowEvent(WindowEvent event) = 0;

 protected:
  ~WindowListener() = default;
};

// The host's top-level window as the application module drives it. The host creates the window hidden and
// never shows it itself: showing, hiding, sizing, titling and finally destroying it is the module's decision.
// UI thread only. Sizes are logical pixels; the implementation scales them by the display's pixel ratio.
//
// Pure interface: the module reaches the host's implementation across the library boundary by plugin name.
class WindowManager {
 public:
  virtual ~WindowManager() = default;

  // Prepares the plugin; then waitUntilReadyToShow completes once the window exists and may be shown.
  virtual void initialize() = 0;
  virtual QCoro::Task<> waitUntilReadyToShow() = 0;

  virtual bool isFullScreen() const = 0;
  virtual void leaveFullScreen() = 0;
  virtual bool isMaximized() const = 0;
  virtual void unmaximize() = 0;
  virtual bool isMinimized() const = 0;
  virtual void restore() = 0;

  virtual void setSize(QSize size) = 0;
  virtual void setMinimumSize(QSize size) = 0;
  // Centres the window in the available area of the display under the pointer, or of the primary display
  // when no display holds the pointer.
  virtual void centerOnPointerDisplay() = 0;
  virtual void setTitle(const QString& title) = 0;

  // While on, a close request does not close the window: listeners get CloseRequested instead.
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool isPreventClose() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool isVisible() const = 0;
  virtual bool isFocused() const = 0;

  // Closes the window for good, whatever prevent-close says; the host ends the program. It happens from the
  // event loop after the call returns, so the caller's code is not on the stack when the host tears down.
  virtual void destroy() = 0;

  // Listeners are not owned; a listener removes itself before it goes.
  virtual void addListener(WindowListener* listener) = 0;
  virtual void removeListener(WindowListener* listener) = 0;
};

// Publishes the Qt implementation for the registrar's window under the registrar's name.
void registerWindowManagement(canopy::PluginRegistrar* registrar);

}  // namespace plugins
