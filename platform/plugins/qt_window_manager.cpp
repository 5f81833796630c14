#include "platform/plugins/qt_window_manager.h"

#include "engine/plugin_registrar.h"

namespace plugins {

void QtWindowManager::show() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void QtWindowManager::hide() {
  if (window_) window_->hide();
}

bool QtWindowManager::isVisible() const { return window_ && window_->isVisible(); }

void QtWindowManager::setTitle(const QString& title) {
  if (window_) window_->setWindowTitle(title);
}

void registerWindowManagement(canopy::PluginRegistrar* registrar) {
  registrar->publish(std::make_shared<QtWindowManager>(registrar->view()->window()));
}

}  // namespace plugins
