#include "platform/plugins/qt_window_manager.h"

#include "engine/plugin_registrar.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace plugins {

QCoro::Task<> QtWindowManager::waitUntilReadyToShow() {
  // A widget window can be shown as soon as it exists; the module starts only after the host made it.
  co_return;
}

bool QtWindowManager::isFullScreen() const {
  QWidget* w = window();
  return w && w->isFullScreen();
}

void QtWindowManager::leaveFullScreen() {
  if (QWidget* w = window())
    w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
}

bool QtWindowManager::isMaximized() const {
  QWidget* w = window();
  return w && w->isMaximized();
}

void QtWindowManager::unmaximize() {
  if (QWidget* w = window())
    w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
}

bool QtWindowManager::isMinimized() const {
  QWidget* w = window();
  return w && w->isMinimized();
}

void QtWindowManager::restore() {
  if (QWidget* w = window())
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

// Widget sizes are device-independent already: Qt applies the display's pixel ratio.
void QtWindowManager::setSize(QSize size) {
  if (QWidget* w = window())
    w->resize(size);
}

void QtWindowManager::setMinimumSize(QSize size) {
  if (QWidget* w = window())
    w->setMinimumSize(size);
}

void QtWindowManager::centerOnPointerDisplay() {
  QWidget* w = window();
  if (!w)
    return;
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  w->move(centredOrigin(w->size(), screen->availableGeometry()));
}

void QtWindowManager::setTitle(const QString& title) {
  if (QWidget* w = window())
    w->setWindowTitle(title);
}

void QtWindowManager::show() {
  if (QWidget* w = window())
    w->show();
}

void QtWindowManager::hide() {
  if (QWidget* w = window())
    w->hide();
}

void QtWindowManager::focus() {
  if (QWidget* w = window()) {
    w->raise();
    w->activateWindow();
  }
}

bool QtWindowManager::isVisible() const {
  QWidget* w = window();
  return w && w->isVisible();
}

bool QtWindowManager::isFocused() const {
  QWidget* w = window();
  return w && w->isVisible() && w->isActiveWindow();
}

void QtWindowManager::destroy() {
  QWidget* w = window();
  if (!w || destroying_)
    return;
  destroying_ = true;
  preventClose_ = false;
  // Closing ends the engine and unloads nothing, but it does free this plugin and the module's views: it must
  // not run inside the caller (a menu handler of the module).
  QTimer::singleShot(0, w, [w] { w->close(); });
}

void QtWindowManager::addListener(WindowListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void QtWindowManager::removeListener(WindowListener* listener) {
  std::erase(listeners_, listener);
}

void QtWindowManager::notify(WindowEvent event) {
  // A listener may remove itself (or another) while it handles the event.
  const std::vector<WindowListener*> listeners = listeners_;
  for (WindowListener* listener : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      listener->onWindowEvent(event);
  }
}

std::optional<bool> QtWindowManager::handleTopLevelEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      if (destroying_ || !preventClose_)
        return std::nullopt;
      // Qt closes a window whose close event stays accepted, whoever handled it.
      event->ignore();
      notify(WindowEvent::CloseRequested);
      return true;
    case QEvent::WindowActivate:
      notify(WindowEvent::Focus);
      break;
    case QEvent::WindowDeactivate:
      notify(WindowEvent::Blur);
      break;
    case QEvent::Show:
      notify(WindowEvent::Shown);
      break;
    case QEvent::Hide:
      notify(WindowEvent::Hidden);
      break;
    default:
      break;
  }
  return std::nullopt;
}

QPoint centredOrigin(QSize size, const QRect& available) {
  // A window larger than the area keeps its top-left corner (and so its title bar) inside it.
  return QPoint(available.x() + std::max(0, (available.width() - size.width()) / 2),
                available.y() + std::max(0, (available.height() - size.height()) / 2));
}

void registerWindowManagement(canopy::PluginRegistrar* registrar) {
  auto manager = std::make_shared<QtWindowManager>(registrar->view());
  registrar->addTopLevelEventDelegate([weak = std::weak_ptr<QtWindowManager>(manager)](QEvent* event) {
    auto strong = weak.lock();
    return strong ? strong->handleTopLevelEvent(event) : std::nullopt;
  });
  registrar->publish(std::move(manager));
}

}  // namespace plugins
