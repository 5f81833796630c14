#pragma once

#include "platform/router/frame_phase.h"
#include "platform/router/listenable.h"
#include "platform/router/redirect_resolver.h"
#include "platform/router/route_state.h"
#include "platform/router/route_table.h"
#include "platform/router/router_config.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace router {

class NavigationShell;
class PageTree;
struct PageRecord;

// The declarative router: a route table, and a view tree of navigators showing the pages of the current
// location. UI thread only.
//
// go(location) replaces the page stacks to show the location: the pages of its route and of the parent routes
// above it, each on its navigator. Every existing page whose key is still wanted stays, widget and state; a
// stateful shell shows the location's branch and leaves its other branches as they are.
//
// push(location) adds one page on top, on the navigator of the location's route; when the route's shells are
// not shown, the outermost missing shell is added instead, holding the location's pages. A push into another
// branch of a shown stateful shell switches to that branch, and popping the page switches back.
//
// pop() removes the top page of the deepest shown navigator that has more than one page, unless a PopGuard
// inside that page refuses.
//
// Each navigation runs in one frame (see FramePhase) and ends with locationChanged when the shown page
// changed. A navigation asked for inside a frame, from a builder or a stateChanged handler, runs right after
// the frame.
//
// Pages that go are hidden at once and deleted from the event loop (deleteLater), so a page may navigate from
// its own handlers; their widgets, shells' contexts and navigators all go with them.
//
// The view belongs to the router, which deletes it when destroyed. A host may place it in a layout; if the
// host deletes it first, the router's navigations do nothing from then on. Router::of finds the router from
// any widget of a placed page (not from inside its builder, before it is placed).
//
// Every member must be called on the router's thread; another thread is a fatal error.
class Router : public QObject {
  Q_OBJECT

 public:
  // Builds the table (throws RouteTableError) and goes to the initial location.
  explicit Router(RouterConfig config, QObject* parent = nullptr);
  ~Router() override;

  // The router of the view tree that holds the widget; null outside any router's view.
  static Router* of(const QWidget* widget);

  QWidget* view() const;

  void go(const QString& location, const QVariant& extra = {});
  void push(const QString& location, const QVariant& extra = {});
  // False when no navigator on the shown path has a page to pop, or when the page's PopGuard refuses; then
  // nothing happens.
  bool pop();
  bool canPop() const;
  // Evaluates the current location again: when a redirect now leads elsewhere, goes there (with the current
  // page's extra); otherwise nothing changes.
  void refresh();

  // The current location in full (path and query); on the error page, the failed location.
  QString location() const;
  // The state of the shown leaf page.
  RouteState state() const;
  // The shown leaf page's widget.
  QWidget* currentPage() const;
  // Whether the page holding the widget has a page beneath it in its own navigator (a back button's
  // question).
  bool hasPageBelow(const QWidget* widget) const;

  QString namedLocation(const QString& name, const QMap<QString, QString>& parameters = {},
                        const std::vector<QueryItem>& query = {}) const;
  const RouteTable& table() const { return *table_; }
  FramePhase& framePhase() const { return *phase_; }
  // The view tree as text; see PageTree::describe.
  QString describe() const;

 signals:
  void locationChanged(const QString& location);

 private:
  friend class NavigationShell;

  void goBranch(NavigationShell* shell, int index, bool initialLocation);
  // Inside a frame: queues the navigation to run after it and returns true.
  bool deferred(std::function<void()> navigation);
  void applyGo(const Resolution& resolution, const QVariant& extra);
  void finishPass();
  void checkThread() const;

  std::unique_ptr<RouteTable> table_;
  std::unique_ptr<RedirectResolver> resolver_;
  std::shared_ptr<FramePhase> phase_;
  std::shared_ptr<Listenable> refreshSource_;
  Listenable::ListenerId refreshListener_ = 0;
  std::unique_ptr<PageTree> tree_;
  unsigned long long pushes_ = 0;
  unsigned long long shownSerial_ = 0;
  QString shownLocation_;
};

}  // namespace router
