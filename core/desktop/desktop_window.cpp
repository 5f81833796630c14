/*
 * Runs the program's window and its notification-area icon from start-up to quit. start() prepares
 * the window, then registers this object with both plugins; from then on close requests, icon
 * clicks and menu choices lead to showing, hiding or quitting. Window events other than a close
 * request feed a focus stream, which focusChanges() filters separately for each listener. started_
 * admits a single start, attached_ pairs adding the listeners with removing them, and once quit_
 * is set, showing, closing and quitting again do nothing.
 */
#include "core/desktop/desktop_window.h"

#include <algorithm>
#include <stdexcept>

namespace larkspan {

DesktopWindow::DesktopWindow(plugins::WindowManager& window, plugins::NotificationArea& notificationArea)
    : window_(window), notificationArea_(notificationArea) {}

DesktopWindow::~DesktopWindow() {
  detach();
}

bool DesktopWindow::minimizedRequested(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--minimized"), Qt::CaseSensitive);
}

QList<plugins::TrayMenuItem> DesktopWindow::menuItems() {
  return {
      {kOpenItem, QStringLiteral("open"), QStringLiteral("Open Larkspan"), false, false},
      {kSeparatorItem, {}, {}, true, true},
      {kQuitItem, QStringLiteral("quit"), QStringLiteral("Quit"), false, false},
  };
}

QCoro::Task<> DesktopWindow::start(bool minimized) {
  if (started_)
    throw std::logic_error("DesktopWindow::start runs once");
  // Set before the wait below, so a second call throws even while the first is still suspended.
  started_ = true;

  window_.initialize();
  co_await window_.waitUntilReadyToShow();
  if (window_.isFullScreen())
    window_.leaveFullScreen();
  if (window_.isMaximized())
    window_.unmaximize();
  if (window_.isMinimized())
    window_.restore();
  window_.setSize(kSize);
  window_.centerOnPointerDisplay();
  window_.setMinimumSize(kMinimumSize);
  window_.setTitle(QString::fromLatin1(kTitle));

  window_.setPreventClose(true);
  if (!minimized || !notificationArea_.isAvailable())
    show();

  // Registered only after the set-up and together with attached_, so detach() has nothing to
  // remove when start() failed earlier.
  window_.addListener(this);
  notificationArea_.addListener(this);
  attached_ = true;

  notificationArea_.setIcon(QString::fromLatin1(kTrayIconAsset));
  notificationArea_.setToolTip(QString::fromLatin1(kTitle));
  // Kept because onTrayMenuItemChosen() gets only an id and looks up its key here.
  menu_ = menuItems();
  notificationArea_.setMenu(menu_);
}

void DesktopWindow::show() {
  if (quit_)
    return;
  if (window_.isMinimized())
    window_.restore();
  window_.show();
  window_.focus();
}

bool DesktopWindow::isFocused() const {
  return window_.isVisible() && window_.isFocused();
}

void DesktopWindow::quit() {
  if (quit_)
    return;
  // Set first, so a call arriving during the steps below returns at once. The listeners go before
  // the window is destroyed, and the close block is lifted before that too.
  quit_ = true;
  detach();
  notificationArea_.remove();
  window_.setPreventClose(false);
  window_.destroy();
}

void DesktopWindow::onWindowClose() {
  if (quit_)
    return;
  if (notificationArea_.isAvailable()) {
    window_.hide();
  } else {
    quit();
  }
}

void DesktopWindow::onWindowEvent(plugins::WindowEvent event) {
  if (event == plugins::WindowEvent::CloseRequested) {
    onWindowClose();
    return;
  }
  focusStream_.add(isFocused());
}

state::Stream<bool> DesktopWindow::focusChanges() const {
  const state::Stream<bool> changes = focusStream_.stream();
  return state::Stream<bool>([this, changes](state::StreamObserver<bool> observer) {
    // Each listener hears only of changes of what it was told last.
    auto last = std::make_shared<bool>(isFocused());
    if (observer.onData)
      observer.onData(*last);
    return changes.listen({.onData =
                               [observer, last](bool focused) {
                                 // std::exchange stores the new value and returns the old one.
                                 // After true, the events true, false, false pass on a single
                                 // false.
                                 if (focused == std::exchange(*last, focused) || !observer.onData)
                                   return;
                                 observer.onData(focused);
                               },
                           .onError = {},
                           .onDone = observer.onDone});
  });
}

void DesktopWindow::onTrayIconEvent(plugins::TrayIconEvent event) {
  switch (event) {
    case plugins::TrayIconEvent::LeftButtonDown:
      show();
      break;
    case plugins::TrayIconEvent::RightButtonDown:
      if (!quit_)
        notificationArea_.popUpMenu();
      break;
    case plugins::TrayIconEvent::LeftButtonUp:
    case plugins::TrayIconEvent::RightButtonUp:
      break;
  }
}

void DesktopWindow::onTrayMenuItemChosen(int id) {
  const auto item = std::find_if(menu_.begin(), menu_.end(), [id](const auto& i) { return i.id == id; });
  if (item == menu_.end())
    return;
  // The separator's key is empty, so its id matches neither branch.
  if (item->key == QLatin1String("open"))
    show();
  if (item->key == QLatin1String("quit"))
    quit();
}

void DesktopWindow::detach() {
  if (!attached_)
    return;
  attached_ = false;
  window_.removeListener(this);
  notificationArea_.removeListener(this);
}

}  // namespace larkspan
