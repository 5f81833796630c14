#pragma once

#include "platform/router/navigator.h"
#include "platform/router/page_plan.h"
#include "platform/router/routes.h"

#include <QPointer>
#include <QStackedWidget>

#include <memory>
#include <vector>

namespace router {

class ShellContext;
struct PageRecord;

// One navigator's pages, bottom first; the last is shown.
struct NavigatorRecord {
  QPointer<Navigator> widget;
  std::vector<std::unique_ptr<PageRecord>> pages;
};

// A page that exists: its widget and, for a shell, its navigators.
struct PageRecord {
  const CompiledRoute* node = nullptr;  // null: the error page
  unsigned long long serial = 0;        // unique per router, for telling pages apart
  QString key;
  QString baseKey;  // the key without the serial a push adds
  RouteState state;
  bool pushed = false;
  QPointer<QWidget> widget;

  QPointer<ShellContext> context;
  QPointer<QStackedWidget> branchStack;  // stateful shells: the indexed stack of branches
  std::vector<std::unique_ptr<NavigatorRecord>>
      branches;  // shells: one; stateful: one per branch, null until shown
  int currentBranch = 0;
  int branchSwitches = 0;

  // Set on a pushed page whose push switched the branch of the stateful shell above it: popping the page
  // returns to that branch, unless the branch was switched again in between.
  PageRecord* restoreShell = nullptr;
  int restoreBranch = -1;
  int restoreSwitches = -1;

  bool isShell() const { return node && node->isShell(); }
  NavigatorRecord* shown() const {
    return isShell() ? branches[static_cast<std::size_t>(currentBranch)].get() : nullptr;
  }
};

// The router's view tree: the root navigator, its pages, the shells' navigators and theirs. Builds page
// widgets from plans, reusing a navigator's existing page when the keys match, and removes widgets with
// deleteLater. Internal to the router; UI thread only.
class PageTree {
 public:
  PageTree(Router* router, ScreenBuilder errorBuilder);
  ~PageTree();
  PageTree(const PageTree&) = delete;
  PageTree& operator=(const PageTree&) = delete;

  Navigator* rootWidget() const { return root_.widget; }

  // Makes the tree show these root pages: pages with a wanted key stay, the rest go, missing ones are built.
  // A stateful shell shows the plan's branch; its other branches stay as they are.
  void replace(std::vector<PagePlan> pages);

  // Adds the leaf of these pages on top: descends while the shown tree already holds the plans' shells
  // (switching a stateful shell's branch when needed) and adds the first page that is not there yet.
  void push(std::vector<PagePlan> pages, unsigned long long serial);

  // Removes the top page of the deepest shown navigator that has more than one page, unless a PopGuard of
  // that page refuses.
  bool pop();
  bool canPop() const;

  // The shown leaf page; null only when the root view is gone.
  const PageRecord* top() const;
  PageRecord* shellFor(const ShellContext* context);
  // The leaf page a navigator shows.
  static const PageRecord* leafOf(const NavigatorRecord& navigator);
  void switchBranch(PageRecord* shell, int index);

  // Whether the page holding the widget has another page beneath it in its navigator.
  bool hasPageBelow(const QWidget* widget) const;

  // Updates each shell's context to what it shows now and signals the shells whose state changed.
  void publishShellStates();

  // "[home{*0:[/circles, circle[/circles/a/chat]] 3:[/people]}, /settings+]": navigators in brackets, a page
  // by its location ("+" when pushed), a shell by its name and its navigator, a stateful shell's created
  // branches by index with "*" on the shown one, the error page as "!error(location)".
  QString describe() const;

 private:
  std::unique_ptr<PageRecord> build(PagePlan& plan);
  void reconcile(NavigatorRecord& navigator, std::vector<PagePlan>& pages);
  void update(PageRecord& page, PagePlan& plan);
  void select(PageRecord& shell, int index);
  void show(NavigatorRecord& navigator);
  static void discard(std::unique_ptr<PageRecord> page);
  std::vector<const NavigatorRecord*> shownPath() const;

  Router* router_;
  ScreenBuilder errorBuilder_;
  NavigatorRecord root_;
  unsigned long long serials_ = 0;
};

}  // namespace router
