/*
 * Hosts the engine's view inside a Qt widget. open() builds the controller, registers the plugins
 * and then embeds the native window; from then on event() offers each event to the engine before
 * Qt's own handling. An accepted close drops the view and then emits closed(). content_ points at
 * the controller's native window, so destroyView() clears both.
 */
#include "host/linux/runner_window.h"

#include "engine/engine.h"
#include "host/linux/plugin_registrant.h"

#include <QCloseEvent>

namespace larkspan::host {

RunnerWindow::RunnerWindow(canopy::Project project) : project_(std::move(project)) {}

RunnerWindow::~RunnerWindow() {
  destroyView();
}

bool RunnerWindow::open(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  setGeometry(QRect(origin, size));
  viewController_ = std::make_unique<canopy::ViewController>(width(), height(), project_);
  if (!viewController_->engine() || !viewController_->view()) {
    viewController_.reset();
    return false;
  }
  registerPlatformPlugins(*viewController_->engine());
  attachContent(viewController_->nativeWindow());
  // The first frame does not show the window: that is the application module's call.
  viewController_->engine()->setNextFrameCallback([] {});
  viewController_->forceRedraw();
  return true;
}

void RunnerWindow::bringToFront() {
  show();
  // Only the minimized bit is cleared, so a maximized window comes back maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

bool RunnerWindow::event(QEvent* event) {
  // Events also arrive before open() has made the controller and after a close has destroyed it.
  if (viewController_ && viewController_->engine()) {
    // An answer of false ends the handling here too; only an empty result goes on to Qt.
    if (auto result = viewController_->engine()->offerTopLevelEvent(event))
      return *result;
  }
  if (event->type() == QEvent::ApplicationFontChange && viewController_) {
    viewController_->engine()->reloadSystemFonts();
  }
  return QWidget::event(event);
}

void RunnerWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted())
    return;
  destroyView();
  emit closed();
}

void RunnerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The setGeometry() in open() can resize the window before there is content.
  if (content_)
    content_->setGeometry(rect());
}

void RunnerWindow::attachContent(QWidget* content) {
  content_ = content;
  content_->setParent(this);
  content_->setGeometry(rect());
  content_->show();
  content_->setFocus();
}

void RunnerWindow::destroyView() {
  // Cleared first, so that a resize during the teardown finds no content to touch.
  content_ = nullptr;
  viewController_.reset();
}

}  // namespace larkspan::host
