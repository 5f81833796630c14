#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace router {

// The router's frame phase, for work that must not run while the router builds its view tree.
//
// A frame is one build pass of the router, run synchronously inside go, push, pop, a branch switch or a
// refresh: evaluating redirects, matching, calling the screen and shell builders, placing the pages in their
// navigators and telling shells and listeners what is now shown. isBuildingFrame() is true for exactly that
// span. Qt lays out and paints the result afterwards from posted events, outside the frame; as everywhere in
// Qt, a paintEvent must not navigate or change state that others watch.
//
// A post-frame callback added during a frame runs once, right after the outermost pass has finished and
// before the navigating call returns, in the order added. Added outside a frame, it runs on the next turn of
// the event loop. A callback that itself navigates starts a new frame, whose own callbacks run after it. Work
// deferred this way never re-enters the router's pass.
//
// UI thread only. One phase may be shared by several routers.
class FramePhase : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void()>;

  explicit FramePhase(QObject* parent = nullptr) : QObject(parent) {}

  bool isBuildingFrame() const { return depth_ > 0; }
  void addPostFrameCallback(Callback callback);

  // Marks one pass; passes nest, and the callbacks run when the outermost one ends.
  class Scope {
   public:
    explicit Scope(FramePhase& phase);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    FramePhase& phase_;
  };

 private:
  void leave();

  int depth_ = 0;
  std::vector<Callback> callbacks_;
};

}  // namespace router
