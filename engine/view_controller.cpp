/*
 * Creates the view before the engine, which is started on it.
 */
#include "engine/view_controller.h"

#include "engine/engine.h"
#include "engine/view.h"

namespace canopy {

ViewController::ViewController(int width, int height, const Project& project) : view_(new View) {
  view_->resize(width, height);
  engine_ = Engine::start(project, view_);
}

ViewController::~ViewController() {
  // The engine goes first because its destructor still clears the view's root; if the host already
  // destroyed the view, the delete gets null.
  engine_.reset();
  delete view_.data();
}

QWidget* ViewController::nativeWindow() const {
  return view();
}

void ViewController::forceRedraw() {
  if (view())
    view_->update();
}

}  // namespace canopy
