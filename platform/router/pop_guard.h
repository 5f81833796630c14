#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace router {

// A page's say in being popped. While the predicate answers false, Router::pop leaves the page in place and
// answers false, whoever asks: a back button, popOrGo, the keyboard. It guards the page whose widget holds it
// (the page's widget itself or any widget inside it) and ends with that widget. canPop still answers whether
// a page lies beneath, so a caller that would go elsewhere when nothing can be popped does not go either. UI
// thread only.
class PopGuard final : public QObject {
  Q_OBJECT

 public:
  PopGuard(QWidget* inside, std::function<bool()> mayPop);

  bool mayPop() const { return mayPop_ && mayPop_(); }
  // Whether every guard held inside the page's widget lets the page go.
  static bool allows(const QWidget* page);

 private:
  std::function<bool()> mayPop_;
};

}  // namespace router
