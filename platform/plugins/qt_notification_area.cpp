#include "platform/plugins/qt_notification_area.h"

#include "engine/plugin_registrar.h"
#include "engine/project.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <algorithm>
#include <stdexcept>

namespace plugins {

void QtNotificationArea::DeleteLater::operator()(QObject* object) const {
  if (object)
    object->deleteLater();
}

QtNotificationArea::QtNotificationArea(QString assetsFolder) : assetsFolder_(std::move(assetsFolder)) {}

QtNotificationArea::~QtNotificationArea() = default;

bool QtNotificationArea::isAvailable() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtNotificationArea::ensureTray() {
  if (tray_)
    return;
  tray_.reset(new QSystemTrayIcon);
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // Qt reports a click, not its press and release; a double click also reported its first
                     // click already.
                     if (reason == QSystemTrayIcon::Trigger)
                       notifyEvent(TrayIconEvent::LeftButtonDown);
                     if (reason == QSystemTrayIcon::Context)
                       notifyEvent(TrayIconEvent::RightButtonDown);
                   });
}

void QtNotificationArea::setIcon(const QString& asset) {
  if (!isAssetPathInside(asset)) {
    throw std::invalid_argument("notification area: asset path outside the asset folder: " +
                                asset.toStdString());
  }
  const QString path = QDir(assetsFolder_).filePath(asset);
  QIcon icon(path);
  if (!QFileInfo(path).isFile() || icon.availableSizes().isEmpty()) {
    // An empty slot in the tray would leave a hidden window out of reach: show a stand-in and say why.
    qWarning("notification area: cannot load the icon %s; using a stand-in", qUtf8Printable(path));
    icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  }
  icon_ = icon;
  ensureTray();
  tray_->setIcon(icon_);
  tray_->setToolTip(toolTip_);
  tray_->show();
}

void QtNotificationArea::setToolTip(const QString& text) {
  toolTip_ = text;
  if (tray_)
    tray_->setToolTip(text);
}

void QtNotificationArea::setMenu(const QList<TrayMenuItem>& items) {
  menu_.reset(new QMenu);
  menu_->setObjectName("notificationAreaMenu");
  for (const TrayMenuItem& item : items) {
    QAction* action = item.separator ? menu_->addSeparator() : menu_->addAction(item.label);
    action->setData(item.id);
    action->setObjectName(item.key);
    action->setEnabled(!item.disabled && !item.separator);
    const int id = item.id;
    QObject::connect(action, &QAction::triggered, menu_.get(), [this, id] { notifyChosen(id); });
  }
}

void QtNotificationArea::popUpMenu() {
  if (menu_)
    menu_->popup(QCursor::pos());
}

void QtNotificationArea::remove() {
  if (tray_)
    tray_->hide();
  if (menu_)
    menu_->hide();
  tray_.reset();
  menu_.reset();
}

void QtNotificationArea::addListener(NotificationAreaListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void QtNotificationArea::removeListener(NotificationAreaListener* listener) {
  std::erase(listeners_, listener);
}

void QtNotificationArea::notifyEvent(TrayIconEvent event) {
  const auto listeners = listeners_;
  for (NotificationAreaListener* l : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
      l->onTrayIconEvent(event);
  }
}

void QtNotificationArea::notifyChosen(int id) {
  const auto listeners = listeners_;
  for (NotificationAreaListener* l : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
      l->onTrayMenuItemChosen(id);
  }
}

void registerNotificationArea(canopy::PluginRegistrar* registrar) {
  // The engine's asset folder in the standard layout beside the program.
  const QString assets = canopy::Project::resolve(canopy::Project::inDataFolder("data", {}).assetsPath);
  registrar->publish(std::make_shared<QtNotificationArea>(assets));
}

}  // namespace plugins
