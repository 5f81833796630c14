#pragma once

#include "platform/router/route_state.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace router {

class Router;
class PageTree;

// What a shell's widget is given: where to put its pages and what it shows. The context is a child of the
// shell's widget and lives exactly as long as it. UI thread only.
class ShellContext : public QObject {
  Q_OBJECT

 public:
  // The widget to embed where the shell's pages go: the shell's navigator, or for a stateful shell the
  // indexed stack of its branch navigators. The builder must place it in its widget (a layout does that).
  QWidget* navigator() const { return navigator_; }
  // The state of the page the shell shows: its location, parameters and extra.
  const RouteState& state() const { return state_; }
  Router* router() const;

 signals:
  // The shown page changed: another location, or another branch. Emitted inside the router's frame; a
  // navigation asked for from a handler runs after the frame.
  void stateChanged();

 protected:
  explicit ShellContext(Router* router);

 private:
  friend class PageTree;

  QPointer<Router> router_;
  QPointer<QWidget> navigator_;
  RouteState state_;
};

// The context of a stateful shell, which also selects its branches.
class NavigationShell : public ShellContext {
  Q_OBJECT

 public:
  int currentIndex() const { return currentIndex_; }
  int branchCount() const { return branchCount_; }

  // Shows the branch: at the location it was last at (its page stack as it was), or at its initial location
  // (its stack reset to its root page) when initialLocation is true or the branch was never shown. Either way
  // the location is a navigation: redirects apply.
  void goBranch(int index, bool initialLocation = false);

 private:
  friend class PageTree;

  NavigationShell(Router* router, int branchCount);

  int currentIndex_ = 0;
  int branchCount_ = 0;
};

}  // namespace router
