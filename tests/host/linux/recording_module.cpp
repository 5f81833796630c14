// A stand-in application module for the runner's tests. It writes what it sees to the file named by
// LARKSPAN_TEST_LOG, one line each, and does what LARKSPAN_TEST_ACTION says:
//   "show"  - shows the window through the window-management plugin
//   "close" - closes the window, which ends the program
//   other   - nothing; the window stays hidden until another start raises it
#include "engine/module.h"
#include "platform/plugins/plugin_names.h"
#include "platform/plugins/window_manager.h"

#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWidget>

namespace {

void logLine(const QByteArray& line) {
  QFile file(qEnvironmentVariable("LARKSPAN_TEST_LOG"));
  if (file.open(QIODevice::Append))
    file.write(line + '\n');
}

class ShowWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      logLine("shown");
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

CANOPY_MODULE_EXPORT void canopy_module_main(canopy::ModuleHost* host) {
  auto* root = new QWidget;
  host->setRootView(root);
  QWidget* window = root->window();
  window->installEventFilter(new ShowWatcher(root));

  logLine("args " +
          QJsonDocument(QJsonArray::fromStringList(host->arguments())).toJson(QJsonDocument::Compact));
  logLine(QByteArray("visible ") + (window->isVisible() ? "1" : "0"));
  logLine(QByteArray("title ") + window->windowTitle().toUtf8());

  const QString action = qEnvironmentVariable("LARKSPAN_TEST_ACTION");
  const auto name = QString::fromUtf8(plugins::kWindowManagement.data(), plugins::kWindowManagement.size());
  if (action == "show")
    host->pluginAs<plugins::WindowManager>(name)->show();
  if (action == "close")
    QTimer::singleShot(0, window, [window] { window->close(); });
  logLine("started");
}
