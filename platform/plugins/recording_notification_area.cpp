/*
 * Stands in for the tray icon by storing what each setter was given and appending a line to one
 * shared call log. Events travel the other way: press and choose hand them straight to the
 * registered listeners and are not logged.
 */
#include "platform/plugins/recording_notification_area.h"

#include <algorithm>
#include <stdexcept>

namespace plugins {

void RecordingNotificationArea::setIcon(const QString& asset) {
  // Checked before anything is stored, so a refused path changes neither the state nor the log.
  if (!isAssetPathInside(asset))
    throw std::invalid_argument("asset path outside the asset folder");
  icon_ = asset;
  shown_ = true;
  calls_.append("icon:" + asset);
}

void RecordingNotificationArea::setToolTip(const QString& text) {
  toolTip_ = text;
  calls_.append("toolTip:" + text);
}

void RecordingNotificationArea::setMenu(const QList<TrayMenuItem>& items) {
  menu_ = items;
  QStringList keys;
  // Separators are logged as "-": items open, separator, quit give "menu:open,-,quit".
  for (const TrayMenuItem& item : items)
    keys.append(item.separator ? QStringLiteral("-") : item.key);
  calls_.append("menu:" + keys.join(','));
}

void RecordingNotificationArea::popUpMenu() {
  calls_.append("popUpMenu");
}

void RecordingNotificationArea::remove() {
  // Only the shown flag changes; icon, tooltip and menu keep their last values.
  shown_ = false;
  calls_.append("remove");
}

void RecordingNotificationArea::addListener(NotificationAreaListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void RecordingNotificationArea::removeListener(NotificationAreaListener* listener) {
  std::erase(listeners_, listener);
}

void RecordingNotificationArea::press(TrayIconEvent event) {
  const auto listeners = listeners_;
  for (NotificationAreaListener* l : listeners)
    l->onTrayIconEvent(event);
}

void RecordingNotificationArea::choose(int id) {
  const auto listeners = listeners_;
  for (NotificationAreaListener* l : listeners)
    l->onTrayMenuItemChosen(id);
}

}  // namespace plugins
