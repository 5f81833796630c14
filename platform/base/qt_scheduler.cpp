#include "platform/base/qt_scheduler.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace base {

QtScheduler::QtScheduler() {
  clock_.start();
}

QtScheduler::~QtScheduler() = default;

Duration QtScheduler::elapsed() const {
  return Duration(clock_.elapsed());
}

QDateTime QtScheduler::now() const {
  return QDateTime::currentDateTime();
}

ScheduledTask QtScheduler::schedule(const QString& name, Duration delay, std::function<void()> task) {
  thread_.check("QtScheduler");
  auto control = std::make_shared<detail::TaskControl>();
  control->name = name;
  control->task = std::move(task);
  if (delay <= Duration::zero()) {
    // A cancelled task's queued call still arrives and finds it inactive: cheaper than a timer per turn.
    QMetaObject::invokeMethod(
        &context_, [control] { control->run(); }, Qt::QueuedConnection);
    return ScheduledTask(control);
  }
  auto* timer = new QTimer(&context_);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QPointer<QTimer> guard(timer);
  // The lambda holds the control weakly: a cancelled task's control may go while the timer is being deleted.
  QObject::connect(timer, &QTimer::timeout, &context_, [weak = std::weak_ptr(control), timer] {
    timer->deleteLater();
    if (auto c = weak.lock())
      c->run();
  });
  control->release = [guard] { delete guard.data(); };
  timer->start(static_cast<int>(delay.count()));
  return ScheduledTask(control);
}

void QtScheduler::post(const QString& name, std::function<void()> task) {
  thread_.check("QtScheduler");
  Q_UNUSED(name);
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace base
