#include "platform/plugins/qt_window_manager.h"

#include "engine/plugin_registrar.h"

namespace plugins {

void QtWindowManager::show() {
  if (QWidget* w = window()) {
    w->show();
    w->raise();
    w->activateWindow();
  }
}

void QtWindowManager::hide() {
  if (QWidget* w = window()) w->hide();
}

bool QtWindowManager::isVisible() const {
  QWidget* w = window();
  return w && w->isVisible();
}

void QtWindowManager::setTitle(const QString& title) {
  if (QWidget* w = window()) w->setWindowTitle(title);
}

void registerWindowManagement(canopy::PluginRegistrar* registrar) {
  registrar->publish(std::make_shared<QtWindowManager>(registrar->view()));
}

}  // namespace plugins
