#pragma once

#include "engine/project.h"
#include "engine/view_controller.h"

#include <QWidget>

#include <memory>

namespace larkspan::host {

// The one top-level window of the Linux runner. It is created hidden with the engine's view as its only child
// and is shown, hidden and titled by the application module through the window-management plugin. Every event
// reaches the engine's plugins first; a close that no plugin consumes destroys the view (ending the engine)
// and ends the event loop.
class RunnerWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RunnerWindow(canopy::Project project);
  ~RunnerWindow() override;

  // Creates the view controller for the window's size, registers the plugins and embeds the view. False when
  // the engine or its view cannot be created.
  bool open(const QString& title, QPoint origin, QSize size);

  // Shows, restores and raises the window: what a second start asks for.
  void bringToFront();

  canopy::ViewController* viewController() const { return viewController_.get(); }

 signals:
  // The window was closed for good; the runner ends its loop.
  void closed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void attachContent(QWidget* content);
  void destroyView();

  canopy::Project project_;
  std::unique_ptr<canopy::ViewController> viewController_;
  QWidget* content_ = nullptr;
};

}  // namespace larkspan::host
