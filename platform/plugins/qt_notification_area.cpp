#include "platform/plugins/qt_notification_area.h"

#include "engine/plugin_registrar.h"
#include "engine/project.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#ifdef LARKSPAN_HAVE_GLIB
#include <glib.h>
#endif

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace plugins {

namespace {

// Runs `task` once the UI thread has nothing else to do: no posted event, due timer or window event waits
// (Qt's event loop on Linux is GLib's, whose idle sources run only then). Elsewhere, after the events queued
// so far. Nothing runs once `context` is gone.
void whenIdle(QObject* context, std::function<void()> task) {
#ifdef LARKSPAN_HAVE_GLIB
  if (QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib")) {
    struct Pending {
      QPointer<QObject> context;
      std::function<void()> task;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          if (pending->context)
            std::exchange(pending->task, nullptr)();
          return G_SOURCE_REMOVE;
        },
        new Pending{context, std::move(task)}, [](gpointer data) { delete static_cast<Pending*>(data); });
    return;
  }
#endif
  QTimer::singleShot(0, context, std::move(task));
}

// Calls `done` once the UI thread is idle after every top-level window that was shown but not yet exposed
// when it was made has been exposed, hidden or destroyed: not only after the window's first frame but also
// after what the module does next (its first page), which the icon (some 10 ms of image decoding and tray
// set-up) would otherwise delay.
class AfterFirstFrames final : public QObject {
 public:
  explicit AfterFirstFrames(std::function<void()> done) : done_(std::move(done)) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->isVisible() && !window->isExposed()) {
        window->installEventFilter(this);
        pending_.emplace_back(window);
      }
    }
    finishIfNothingPending();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool exposed = event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed();
    if (exposed || event->type() == QEvent::Hide) {
      watched->removeEventFilter(this);
      std::erase(pending_, watched);
      finishIfNothingPending();
    }
    return false;
  }

 private:
  void finishIfNothingPending() {
    // Destroyed windows leave null entries; they are not waited for.
    std::erase_if(pending_, [](const QPointer<QWindow>& window) { return window.isNull(); });
    if (!pending_.empty() || finishing_)
      return;
    finishing_ = true;
    // After the event at hand: the window paints its first frame while handling its expose event.
    // `done` may delete this object: it runs from a copy.
    whenIdle(this, [this] {
      const std::function<void()> done = std::move(done_);
      done();
    });
  }

  std::function<void()> done_;
  std::vector<QPointer<QWindow>> pending_;
  bool finishing_ = false;
};

}  // namespace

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
  asset_ = asset;
  if (tray_) {
    showIcon();
  } else if (!waiting_) {
    waiting_.reset(new AfterFirstFrames([this] { showIcon(); }));
  }
}

void QtNotificationArea::showIcon() {
  waiting_.reset();
  const QString path = QDir(assetsFolder_).filePath(asset_);
  QIcon icon(path);
  if (!QFileInfo(path).isFile() || icon.availableSizes().isEmpty()) {
    // An empty slot in the tray would leave a hidden window out of reach: show a stand-in and say why.
    qWarning("notification area: cannot load the icon %s; using a stand-in", qUtf8Printable(path));
    icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  }
  ensureTray();
  tray_->setIcon(icon);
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
  waiting_.reset();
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
