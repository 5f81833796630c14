#pragma once

#include "engine/project.h"
#include "engine/view.h"

#include <QPointer>

#include <memory>

namespace canopy {

class Engine;

// Owns a view of a given size and the engine that draws into it. Creating one starts the engine on the
// project; destroying it destroys the view and ends the engine. When the engine cannot start, `engine()` and
// `view()` are null and the reason was written to the error stream.
class ViewController {
 public:
  ViewController(int width, int height, const Project& project);
  ~ViewController();

  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  View* view() const { return engine_ ? view_.data() : nullptr; }

  // The widget the host embeds in its window.
  QWidget* nativeWindow() const;

  void forceRedraw();

 private:
  // The host reparents the view into its window, which may destroy it first.
  QPointer<View> view_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace canopy
