/*
 * Turns page plans into widgets and keeps them in a tree of records, in which a shell page holds a
 * navigator record for each branch opened so far. replace matches the wanted pages with those
 * present and builds what is missing. push goes down through shells already shown, then adds a
 * page or fills a branch opened for the first time. pop takes the top page off the deepest
 * navigator that has more than one. publishShellStates tells the shells what they now show, so it
 * belongs after a change to the tree.
 */
#include "platform/router/page_tree.h"

#include "platform/router/pop_guard.h"
#include "platform/router/shell_context.h"

#include <QtGlobal>

#include <algorithm>

namespace router {

namespace {

// A null widget ends the program here, so the rest of the tree need not expect one from a builder.
// The result is a bare pointer that has no owner until it gets a parent.
QWidget* requireWidget(std::unique_ptr<QWidget> widget, const RouteState& state) {
  if (!widget)
    qFatal("router: the builder of \"%s\" returned no widget", qPrintable(state.pageKey));
  return widget.release();
}

// Cuts at the last "#" because a shell's parameter value may contain one too: "@2;id=a#b#7" gives
// "@2;id=a#b".
QString baseKeyOf(const PagePlan& plan) {
  if (!plan.pushed)
    return plan.key;
  return plan.key.left(plan.key.lastIndexOf(u'#'));
}

// The serial keeps two pushes of one location apart: "/a" becomes "/a#3" the first time and, say,
// "/a#4" the next, so reconcile does not take one for the other.
void markPushed(PagePlan& plan, unsigned long long serial) {
  plan.pushed = true;
  plan.key += QStringLiteral("#%1").arg(serial);
  plan.state.pageKey = plan.key;
}

QString describePage(const PageRecord& page);

QString describeNavigator(const NavigatorRecord& navigator) {
  QStringList pages;
  for (const auto& page : navigator.pages)
    pages.append(describePage(*page));
  return u'[' + pages.join(QStringLiteral(", ")) + u']';
}

// A pushed page ends in "+" and the current branch starts with "*": a stateful shell named tabs
// may read "tabs{0:[/x] *1:[/y, /z+]}".
QString describePage(const PageRecord& page) {
  const QString pushed = page.pushed ? QStringLiteral("+") : QString();
  if (!page.node)
    return QStringLiteral("!error(%1)").arg(page.state.error->location) + pushed;
  if (!page.isShell())
    return page.state.location.text() + pushed;
  const QString name = page.node->name.isEmpty() ? QStringLiteral("shell") : page.node->name;
  if (page.node->kind == CompiledRoute::Kind::shell)
    return name + describeNavigator(*page.branches[0]) + pushed;
  QStringList branches;
  for (std::size_t b = 0; b < page.branches.size(); ++b) {
    if (!page.branches[b])
      continue;
    const QString mark = static_cast<int>(b) == page.currentBranch ? QStringLiteral("*") : QString();
    branches.append(mark + QString::number(b) + u':' + describeNavigator(*page.branches[b]));
  }
  return name + u'{' + branches.join(u' ') + u'}' + pushed;
}

}  // namespace

PageTree::PageTree(Router* router, ScreenBuilder errorBuilder)
    : router_(router), errorBuilder_(std::move(errorBuilder)) {
  root_.widget = new Navigator(router, kRootNavigatorKey);
}

PageTree::~PageTree() {
  // Records first: their widgets go with the root view.
  std::vector<std::unique_ptr<PageRecord>> pages = std::move(root_.pages);
  pages.clear();
  delete root_.widget.data();
}

std::unique_ptr<PageRecord> PageTree::build(PagePlan& plan) {
  auto page = std::make_unique<PageRecord>();
  page->node = plan.node;
  page->serial = ++serials_;
  page->key = plan.key;
  page->baseKey = baseKeyOf(plan);
  page->state = plan.state;
  page->pushed = plan.pushed;
  if (!plan.node) {
    page->widget = requireWidget(errorBuilder_(plan.state), plan.state);
    return page;
  }
  if (!plan.isShell()) {
    page->widget = requireWidget(plan.node->builder(plan.state), plan.state);
    return page;
  }

  const CompiledRoute& node = *plan.node;
  const bool stateful = node.kind == CompiledRoute::Kind::statefulShell;
  std::unique_ptr<ShellContext> context(stateful ? new NavigationShell(router_, node.branchCount)
                                                 : new ShellContext(router_));
  // State, navigator and index are set before the builder runs, because it receives this context
  // and may read them.
  context->state_ = plan.state;
  page->branches.resize(static_cast<std::size_t>(node.branchCount));
  page->currentBranch = plan.branch;
  if (stateful) {
    auto* stack = new QStackedWidget;
    page->branchStack = stack;
    context->navigator_ = stack;
    static_cast<NavigationShell*>(context.get())->currentIndex_ = plan.branch;
  } else {
    auto navigator = std::make_unique<NavigatorRecord>();
    navigator->widget = new Navigator(router_, node.navigatorKeys[0]);
    context->navigator_ = navigator->widget.data();
    page->branches[0] = std::move(navigator);
  }

  // A guarded pointer, since the builder's code runs in between and may delete the navigator.
  const QPointer<QWidget> holder = context->navigator_;
  std::unique_ptr<QWidget> built = stateful
                                       ? node.statefulBuilder(*static_cast<NavigationShell*>(context.get()))
                                       : node.shellBuilder(*context);
  QWidget* widget = requireWidget(std::move(built), plan.state);
  page->widget = widget;
  // A builder that did not embed its navigator still owns it, so it goes with the shell.
  if (holder && !holder->parent())
    holder->setParent(widget);
  // From here the shell's widget owns the context and deletes it with itself, so the unique_ptr
  // must let go. Until this point the unique_ptr frees it if the builder throws.
  context->setParent(widget);
  page->context = context.release();

  // currentBranch already equals the plan's branch, so this creates the branch's navigator without
  // counting a switch.
  if (stateful)
    select(*page, plan.branch);
  reconcile(*page->branches[static_cast<std::size_t>(plan.branch)], plan.children);
  return page;
}

void PageTree::update(PageRecord& page, PagePlan& plan) {
  if (!page.isShell())
    return;
  if (page.node->kind == CompiledRoute::Kind::statefulShell)
    select(page, plan.branch);
  reconcile(*page.branches[static_cast<std::size_t>(plan.branch)], plan.children);
}

// Makes the navigator hold exactly the planned pages, in their order. With "/a" and "/a/b" present
// and "/a" and "/a/c" wanted, "/a" keeps its widget, "/a/c" is built and "/a/b" is discarded.
void PageTree::reconcile(NavigatorRecord& navigator, std::vector<PagePlan>& pages) {
  std::vector<std::unique_ptr<PageRecord>> old = std::move(navigator.pages);
  navigator.pages.clear();
  for (PagePlan& plan : pages) {
    auto kept = std::find_if(old.begin(), old.end(), [&](const auto& page) {
      // A record already taken leaves a null in old, so the test for null comes first; a second
      // plan with the same key then gets a page of its own.
      return page && page->key == plan.key && page->node == plan.node;
    });
    if (kept != old.end()) {
      std::unique_ptr<PageRecord> page = std::move(*kept);
      update(*page, plan);
      navigator.pages.push_back(std::move(page));
    } else {
      navigator.pages.push_back(build(plan));
    }
  }
  // Show the new top before the old pages go, so no page in between is shown on the way.
  show(navigator);
  for (auto& page : old) {
    if (page)
      discard(std::move(page));
  }
}

// Creates the branch's navigator on first use, so an unvisited branch is a null slot.
// branchSwitches goes up only on a real change, which lets pop tell whether the user has moved on
// since a push.
void PageTree::select(PageRecord& shell, int index) {
  auto& slot = shell.branches[static_cast<std::size_t>(index)];
  if (!slot) {
    slot = std::make_unique<NavigatorRecord>();
    slot->widget = new Navigator(router_, shell.node->navigatorKeys[index]);
    shell.branchStack->addWidget(slot->widget);
  }
  if (shell.currentBranch != index) {
    shell.currentBranch = index;
    ++shell.branchSwitches;
  }
  if (shell.branchStack)
    shell.branchStack->setCurrentWidget(slot->widget);
}

void PageTree::switchBranch(PageRecord* shell, int index) {
  select(*shell, index);
}

void PageTree::show(NavigatorRecord& navigator) {
  Navigator* stack = navigator.widget;
  if (!stack)
    return;
  // Kept pages are in the stack already and are skipped. The stack's own order does not matter, as
  // the current widget is set explicitly.
  for (const auto& page : navigator.pages) {
    if (page->widget && stack->indexOf(page->widget) < 0)
      stack->addWidget(page->widget);
  }
  if (!navigator.pages.empty() && navigator.pages.back()->widget) {
    stack->setCurrentWidget(navigator.pages.back()->widget);
  }
}

// The record goes first and the widget last. removeWidget leaves the widget a child of the stack,
// so it is hidden to stay out of sight until the event loop deletes it.
void PageTree::discard(std::unique_ptr<PageRecord> page) {
  QWidget* widget = page->widget;
  page.reset();
  if (!widget)
    return;
  if (auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget()))
    stack->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
}

void PageTree::replace(std::vector<PagePlan> pages) {
  if (!root_.widget)
    return;
  reconcile(root_, pages);
}

// Only the last plan of a level is pushed: for "/a/b" with a page for each route, the page of "/a"
// is not added. A first visit to a branch is the exception and gets the whole list.
void PageTree::push(std::vector<PagePlan> pages, unsigned long long serial) {
  if (!root_.widget || pages.empty())
    return;
  NavigatorRecord* navigator = &root_;
  std::vector<PagePlan>* plans = &pages;
  PageRecord* switched = nullptr;
  int previous = -1;

  // Notes on the new page which branch to return to when it is popped. It runs after select, so
  // the count stored includes the switch made by this push.
  auto remember = [&](PageRecord& pushed) {
    if (!switched)
      return;
    pushed.restoreShell = switched;
    pushed.restoreBranch = previous;
    pushed.restoreSwitches = switched->branchSwitches;
  };

  for (;;) {
    PagePlan& last = plans->back();
    PageRecord* top = navigator->pages.empty() ? nullptr : navigator->pages.back().get();
    // A shell that is shown, pushed or not, takes the page.
    const bool present = last.isShell() && top && top->node == last.node && top->baseKey == last.key;
    if (!present) {
      markPushed(last, serial);
      navigator->pages.push_back(build(last));
      remember(*navigator->pages.back());
      show(*navigator);
      return;
    }
    // Must be read before select below overwrites currentBranch.
    if (last.branch != top->currentBranch) {
      switched = top;
      previous = top->currentBranch;
    }
    // True when the branch has been opened before. It is read before select, which fills the slot
    // in any case.
    const bool created = top->branches[static_cast<std::size_t>(last.branch)] != nullptr;
    select(*top, last.branch);
    NavigatorRecord& inner = *top->branches[static_cast<std::size_t>(last.branch)];
    if (!created) {
      // A branch shown for the first time starts with the pushed location's pages.
      markPushed(router::leafOf(last.children), serial);
      reconcile(inner, last.children);
      remember(const_cast<PageRecord&>(*leafOf(inner)));
      return;
    }
    // The branch has its own pages already, so the same question is asked one level further in.
    navigator = &inner;
    plans = &last.children;
  }
}

// The navigators on screen, from the root inwards. The last one is empty or has a top page that
// shows no further navigator.
std::vector<const NavigatorRecord*> PageTree::shownPath() const {
  std::vector<const NavigatorRecord*> path;
  const NavigatorRecord* navigator = &root_;
  while (navigator) {
    path.push_back(navigator);
    if (navigator->pages.empty())
      break;
    navigator = navigator->pages.back()->shown();
  }
  return path;
}

bool PageTree::canPop() const {
  const auto path = shownPath();
  return std::any_of(path.begin(), path.end(), [](const NavigatorRecord* n) { return n->pages.size() > 1; });
}

// Works from the innermost navigator outwards and never removes a navigator's only page.
bool PageTree::pop() {
  const auto path = shownPath();
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto* navigator = const_cast<NavigatorRecord*>(*it);
    if (navigator->pages.size() < 2)
      continue;
    // A refusal ends the pop; outer navigators are not tried instead. So pop may return false
    // although canPop is true.
    if (!PopGuard::allows(navigator->pages.back()->widget))
      return false;
    std::unique_ptr<PageRecord> page = std::move(navigator->pages.back());
    navigator->pages.pop_back();
    show(*navigator);
    PageRecord* shell = page->restoreShell;
    // Goes back to the earlier branch only if the shell has not switched since the push. Moving
    // from branch 1 to 0 and back to 1 adds two to the count, so the pop then stays on branch 1.
    if (shell && shell->branchSwitches == page->restoreSwitches &&
        shell->branches[static_cast<std::size_t>(page->restoreBranch)]) {
      select(*shell, page->restoreBranch);
    }
    discard(std::move(page));
    return true;
  }
  return false;
}

// Goes down through the shown branches. A shell whose navigator is empty is itself the leaf.
const PageRecord* PageTree::leafOf(const NavigatorRecord& navigator) {
  if (navigator.pages.empty())
    return nullptr;
  const PageRecord* page = navigator.pages.back().get();
  if (const NavigatorRecord* inner = page->shown()) {
    if (const PageRecord* leaf = leafOf(*inner))
      return leaf;
  }
  return page;
}

const PageRecord* PageTree::top() const {
  return root_.widget ? leafOf(root_) : nullptr;
}

namespace {

template <typename Visit>
void forEachPage(NavigatorRecord& navigator, const Visit& visit) {
  for (auto& page : navigator.pages) {
    visit(*page);
    for (auto& branch : page->branches) {
      if (branch)
        forEachPage(*branch, visit);
    }
  }
}

}  // namespace

PageRecord* PageTree::shellFor(const ShellContext* context) {
  PageRecord* found = nullptr;
  forEachPage(root_, [&](PageRecord& page) {
    if (page.context == context)
      found = &page;
  });
  return found;
}

bool PageTree::hasPageBelow(const QWidget* widget) const {
  const Navigator* navigator = Navigator::of(widget);
  const QWidget* pageWidget = widget;
  // Climbs to the page's own widget, the one directly inside the navigator. For the navigator
  // itself no such widget is found and the climb ends at null.
  while (pageWidget && pageWidget->parentWidget() != navigator)
    pageWidget = pageWidget->parentWidget();
  if (!navigator || !pageWidget)
    return false;
  bool below = false;
  // Looks through hidden branches as well, so a page can ask while another branch is shown. The
  // root navigator belongs to no page and is checked separately below.
  forEachPage(const_cast<NavigatorRecord&>(root_), [&](PageRecord& page) {
    for (const auto& branch : page.branches) {
      if (!branch || branch->widget != navigator)
        continue;
      for (std::size_t i = 0; i < branch->pages.size(); ++i) {
        if (branch->pages[i]->widget == pageWidget)
          below = i > 0;
      }
    }
  });
  if (root_.widget == navigator) {
    for (std::size_t i = 0; i < root_.pages.size(); ++i) {
      if (root_.pages[i]->widget == pageWidget)
        below = i > 0;
    }
  }
  return below;
}

// Works in two passes: first all records and contexts are brought up to date, then the signals go
// out. A handler that navigates may change the tree, which must not happen during the walk over
// it.
void PageTree::publishShellStates() {
  std::vector<QPointer<ShellContext>> changed;
  forEachPage(root_, [&](PageRecord& page) {
    if (!page.isShell() || !page.context || !page.shown())
      return;
    const PageRecord* leaf = leafOf(*page.shown());
    if (!leaf)
      return;
    RouteState state = shownState(page.state, leaf->state);
    ShellContext* context = page.context;
    auto* navigation = qobject_cast<NavigationShell*>(context);
    // Compares with what the context last published, so a shell whose location, parameters and
    // branch are unchanged sends no signal.
    const bool moved = state.location.text() != context->state_.location.text() ||
                       state.pathParameters != context->state_.pathParameters ||
                       (navigation && navigation->currentIndex_ != page.currentBranch);
    page.state = state;
    if (!moved)
      return;
    context->state_ = std::move(state);
    if (navigation)
      navigation->currentIndex_ = page.currentBranch;
    changed.emplace_back(context);
  });
  for (const auto& context : changed) {
    // An earlier handler may have deleted this context, in which case the guarded pointer is null.
    if (context)
      emit context->stateChanged();
  }
}

QString PageTree::describe() const {
  return describeNavigator(root_);
}

}  // namespace router
