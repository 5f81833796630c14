#include "host/linux/runner_main.h"

#include "host/host_config.h"
#include "host/linux/runner_window.h"
#include "host/linux/single_instance.h"

#include <QApplication>

namespace larkspan::host {

int runnerMain(const QStringList& arguments, const std::function<void()>& beforeEventLoop) {
  SingleInstance instance(QStringLiteral(LARKSPAN_APP_ID));
  RunnerWindow* window = nullptr;
  if (!instance.acquire([&window] {
        if (window)
          window->bringToFront();
      })) {
    // Another instance runs: it shows its window if it has one yet. Either way this start is done.
    instance.activateRunning();
    return 0;
  }

  // The window is hidden until the module shows it; closing it is the end of the program, not of a window.
  QApplication::setQuitOnLastWindowClosed(false);

  auto owned = std::make_unique<RunnerWindow>(canopy::Project::inDataFolder("data", arguments));
  if (!owned->open(QStringLiteral(LARKSPAN_PRODUCT_NAME), QPoint(10, 10), QSize(1280, 720)))
    return 1;
  window = owned.get();
  QObject::connect(
      window, &RunnerWindow::closed, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

  if (beforeEventLoop)
    beforeEventLoop();
  const int code = QApplication::exec();
  window = nullptr;
  return code;
}

}  // namespace larkspan::host
