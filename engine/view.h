#pragma once

#include <QWidget>

#include <functional>

namespace canopy {

// The engine's view: the widget the host embeds as its window's only child. It holds the application module's
// root view, filling it, and reports the first frame painted after a next-frame callback was set.
class View : public QWidget {
  Q_OBJECT

 public:
  explicit View(QWidget* parent = nullptr);

  void setRootView(QWidget* root);
  QWidget* rootView() const { return root_; }

  // Runs `callback` once, after the next frame has been painted.
  void setNextFrameCallback(std::function<void()> callback) { nextFrame_ = std::move(callback); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* root_ = nullptr;
  std::function<void()> nextFrame_;
};

}  // namespace canopy
