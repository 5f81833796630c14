/*
 * Turns navigation requests into changes of one page tree. A request made while a frame is being
 * built is queued and starts over afterwards; otherwise it opens a frame scope, changes the tree
 * and ends in finishPass(), which tells the shells and then the outside. Except for pop(), which
 * only asks the tree, a navigation first has the resolver turn a location into a match or an
 * error. The readers answer from the tree's top page, and give empty results once the view is
 * gone.
 */
#include "platform/router/router.h"

#include "platform/router/navigator.h"
#include "platform/router/page_plan.h"
#include "platform/router/page_tree.h"
#include "platform/router/shell_context.h"

#include <QLabel>
#include <QPointer>
#include <QThread>

namespace router {

namespace {

std::unique_ptr<QWidget> plainErrorPage(const RouteState& state) {
  // Reads state.error unchecked, so it may only be given the state of a failed location.
  auto label = std::make_unique<QLabel>(QStringLiteral("No page for %1").arg(state.error->location));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// The table is built first because the resolver is given a reference to it, and config.routes is
// read before other parts of config are moved out.
Router::Router(RouterConfig config, QObject* parent)
    : QObject(parent),
      table_(std::make_unique<RouteTable>(config.routes)),
      resolver_(
          std::make_unique<RedirectResolver>(*table_, std::move(config.redirect), config.redirectLimit)),
      phase_(config.framePhase ? std::move(config.framePhase) : std::make_shared<FramePhase>()),
      refreshSource_(std::move(config.refreshListenable)),
      tree_(std::make_unique<PageTree>(
          this, config.errorBuilder ? std::move(config.errorBuilder) : plainErrorPage)) {
  // Registered with a bare this, which is why the destructor must remove the listener.
  if (refreshSource_)
    refreshListener_ = refreshSource_->addListener([this] { refresh(); });
  // If a shared frame phase is already building a frame, this first navigation is queued too, and
  // the router has no location until it runs.
  go(config.initialLocation);
}

Router::~Router() {
  if (refreshSource_)
    refreshSource_->removeListener(refreshListener_);
  // Pages deleted now may still call in; with the tree gone first, every navigation finds no view.
  tree_.reset();
}

void Router::checkThread() const {
  if (QThread::currentThread() != thread())
    qFatal("router: used from a thread other than its own");
}

Router* Router::of(const QWidget* widget) {
  const Navigator* navigator = Navigator::of(widget);
  return navigator ? navigator->router() : nullptr;
}

QWidget* Router::view() const {
  return tree_ ? tree_->rootWidget() : nullptr;
}

bool Router::deferred(std::function<void()> navigation) {
  checkThread();
  if (!phase_->isBuildingFrame())
    return false;
  // The navigation captures a bare this, so the QPointer is checked first: the router may be
  // destroyed before the frame ends.
  phase_->addPostFrameCallback([self = QPointer<Router>(this), navigation = std::move(navigation)] {
    if (self)
      navigation();
  });
  return true;
}

void Router::applyGo(const Resolution& resolution, const QVariant& extra) {
  if (resolution.error) {
    tree_->replace(pagesForError(*resolution.error, extra));
  } else {
    tree_->replace(pagesForMatch(*resolution.chain, *resolution.location, extra));
  }
}

void Router::finishPass() {
  if (!view())
    return;
  // Shells hear of the new state before locationChanged goes out. The caller's frame scope is
  // still open for both, so a navigation from a handler is queued.
  tree_->publishShellStates();
  const PageRecord* top = tree_->top();
  if (!top)
    return;
  const QString now = location();
  // Both are compared: another page can show the same location, and the same page can come to
  // stand for another one.
  if (top->serial == shownSerial_ && now == shownLocation_)
    return;
  shownSerial_ = top->serial;
  shownLocation_ = now;
  emit locationChanged(now);
}

void Router::go(const QString& location, const QVariant& extra) {
  // The lambda copies its arguments, since the caller's references may be gone when it runs, and
  // then enters go() again from the top.
  if (deferred([this, location, extra] { go(location, extra); }))
    return;
  if (!view())
    return;
  FramePhase::Scope frame(*phase_);
  applyGo(resolver_->resolve(location, extra), extra);
  finishPass();
}

void Router::push(const QString& location, const QVariant& extra) {
  if (deferred([this, location, extra] { push(location, extra); }))
    return;
  if (!view())
    return;
  FramePhase::Scope frame(*phase_);
  const Resolution resolution = resolver_->resolve(location, extra);
  // An error page is pushed like any other page. The counter gives each push its own number, the
  // first being 1.
  tree_->push(resolution.error ? pagesForError(*resolution.error, extra)
                               : pagesForMatch(*resolution.chain, *resolution.location, extra),
              ++pushes_);
  finishPass();
}

bool Router::pop() {
  // The result of a queued pop is not known yet, so the answer is whether a pop is possible now;
  // the later one may still be refused.
  if (deferred([this] { pop(); }))
    return canPop();
  if (!view())
    return false;
  FramePhase::Scope frame(*phase_);
  const bool popped = tree_->pop();
  finishPass();
  return popped;
}

bool Router::canPop() const {
  return view() && tree_->canPop();
}

void Router::refresh() {
  if (deferred([this] { refresh(); }))
    return;
  const PageRecord* top = view() ? tree_->top() : nullptr;
  if (!top)
    return;
  FramePhase::Scope frame(*phase_);
  const QString current = location();
  // Copied, because applyGo() may remove the page it comes from. shownError below stays a
  // reference and is read only before that.
  const QVariant extra = top->state.extra;
  const Resolution resolution = resolver_->resolve(current, extra);
  const std::optional<RouteError>& shownError = top->state.error;
  bool moves = false;
  // An error moves only if it differs in kind or location from the one shown. A success moves when
  // it replaces an error page, even at the same location, or when a redirect changes the text, as
  // from "/a" to "/b".
  if (resolution.error) {
    moves = !shownError || shownError->kind != resolution.error->kind ||
            shownError->location != resolution.error->location;
  } else {
    moves = shownError || resolution.location->text() != current;
  }
  if (moves)
    applyGo(resolution, extra);
  finishPass();
}

void Router::goBranch(NavigationShell* shell, int index, bool initialLocation) {
  // The shell may be deleted before the frame ends, so it is held weakly and the queued call is
  // dropped without it.
  if (deferred([this, shell = QPointer<NavigationShell>(shell), index, initialLocation] {
        if (shell)
          goBranch(shell, index, initialLocation);
      })) {
    return;
  }
  // A shell the tree does not know and an index out of range are ignored; with three branches, 0
  // to 2 pass.
  PageRecord* record = view() ? tree_->shellFor(shell) : nullptr;
  if (!record || index < 0 || index >= record->node->branchCount)
    return;
  FramePhase::Scope frame(*phase_);
  const auto& branch = record->branches[static_cast<std::size_t>(index)];
  // The branch's last location is resolved again, because redirects may answer differently by now.
  // Only if it comes back unchanged is the kept stack shown; if "/a" now leads to "/b", the router
  // goes to "/b" instead.
  if (branch && !initialLocation) {
    const PageRecord* leaf = PageTree::leafOf(*branch);
    const QString target = leaf->state.location.text();
    const Resolution resolution = resolver_->resolve(target, leaf->state.extra);
    if (!resolution.error && resolution.location->text() == target) {
      tree_->switchBranch(record, index);
    } else {
      applyGo(resolution, leaf->state.extra);
    }
  } else {
    // A branch without pages, or one to be reset, starts at its declared location with no extra.
    applyGo(resolver_->resolve(record->node->initialLocations[index], {}), {});
  }
  finishPass();
}

QString Router::location() const {
  const PageRecord* top = view() ? tree_->top() : nullptr;
  if (!top)
    return {};
  return top->state.error ? top->state.error->location : top->state.location.text();
}

RouteState Router::state() const {
  const PageRecord* top = view() ? tree_->top() : nullptr;
  return top ? top->state : RouteState();
}

QWidget* Router::currentPage() const {
  const PageRecord* top = view() ? tree_->top() : nullptr;
  return top ? top->widget.data() : nullptr;
}

bool Router::hasPageBelow(const QWidget* widget) const {
  return view() && tree_->hasPageBelow(widget);
}

QString Router::namedLocation(const QString& name, const QMap<QString, QString>& parameters,
                              const std::vector<QueryItem>& query) const {
  return table_->namedLocation(name, parameters, query);
}

QString Router::describe() const {
  return view() ? tree_->describe() : QString();
}

}  // namespace router
