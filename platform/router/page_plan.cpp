/*
 * Turns a match chain or a routing error into the tree of pages that should be on screen, without
 * building a widget. pagesForMatch walks the chain from the outside in with a stack of open
 * navigators, where a shell opens a navigator and a parent navigator key closes inner ones. Once
 * the tree is whole, settleShellStates copies the shown page's location into the shells and drops
 * the empty ones.
 */
#include "platform/router/page_plan.h"

namespace router {

namespace {

// An open navigator and the list its pages go to. Only the innermost list grows, so a pointer into
// an element of an outer list stays valid until its frame is popped.
struct Frame {
  QString key;
  std::vector<PagePlan>* pages;
};

QMap<QString, QString> parametersOf(const RoutePattern& pattern, const QMap<QString, QString>& all) {
  QMap<QString, QString> out;
  for (const QString& name : pattern.parameterNames())
    out.insert(name, all.value(name));
  return out;
}

// Only the key parameters enter the key: shell 4 with id 7 gives "@4;id=7", so a change in any
// other parameter keeps the shell page.
QString shellKey(const CompiledRoute& shell, const QMap<QString, QString>& parameters) {
  QString key = QStringLiteral("@%1").arg(shell.id);
  for (const QString& name : shell.keyParameters)
    key += QStringLiteral(";%1=%2").arg(name, parameters.value(name));
  return key;
}

const RouteState* lastState(const std::vector<PagePlan>& pages) {
  if (pages.empty())
    return nullptr;
  const PagePlan& last = pages.back();
  if (last.isShell()) {
    if (const RouteState* inner = lastState(last.children))
      return inner;
  }
  return &last.state;
}

// A shell left without pages (every route below it went to another navigator) is dropped: it would show
// nothing.
void settleShellStates(std::vector<PagePlan>& pages) {
  // Children are settled first, so a shell that held nothing but empty shells is empty itself by
  // the time of the erase below.
  for (PagePlan& page : pages) {
    if (!page.isShell())
      continue;
    settleShellStates(page.children);
    if (const RouteState* shown = lastState(page.children))
      page.state = shownState(page.state, *shown);
  }
  std::erase_if(pages, [](const PagePlan& page) { return page.isShell() && page.children.empty(); });
}

}  // namespace

RouteState shownState(const RouteState& shell, const RouteState& shown) {
  RouteState state = shell;
  state.location = shown.location;
  state.pathParameters = shown.pathParameters;
  state.extra = shown.extra;
  return state;
}

std::vector<PagePlan> pagesForMatch(const MatchChain& chain, const Location& location,
                                    const QVariant& extra) {
  std::vector<PagePlan> root;
  std::vector<Frame> frames{{kRootNavigatorKey, &root}};
  const CompiledRoute* leaf = chain.nodes.back();

  for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
    const CompiledRoute& node = *chain.nodes[i];
    if (!node.isShell()) {
      // This comes before the builder test, so a route without a page of its own still moves the
      // routes after it to that navigator.
      if (!node.parentNavigatorKey.isEmpty()) {
        // The table checked that the key is one of the frames; the root frame stays in any case.
        while (frames.size() > 1 && frames.back().key != node.parentNavigatorKey)
          frames.pop_back();
      }
      if (!node.builder)
        continue;
      PagePlan page;
      page.node = &node;
      RouteState& state = page.state;
      state.pathParameters = parametersOf(node.pattern, chain.parameters);
      state.matchedLocation = node.pattern.fill(state.pathParameters);
      state.fullPattern = node.pattern.text();
      state.name = node.name;
      state.pageKind = node.page;
      if (&node == leaf) {
        state.location = location;
        state.extra = extra;
        // The query is part of the leaf's key: "/a?x=1" and "/a?x=2" are different pages, while
        // "/a" above another route is keyed by its path alone.
        state.pageKey = location.rawQuery().isEmpty() ? state.matchedLocation
                                                      : state.matchedLocation + u'?' + location.rawQuery();
      } else {
        // The dereference relies on the filled pattern beginning with "/", since parse gives none
        // otherwise.
        state.location = *Location::parse(state.matchedLocation);
        state.pageKey = state.matchedLocation;
      }
      page.key = state.pageKey;
      frames.back().pages->push_back(std::move(page));
      continue;
    }

    PagePlan page;
    page.node = &node;
    page.key = shellKey(node, chain.parameters);
    page.state.fullPattern = node.pattern.text();
    page.state.matchedLocation =
        node.pattern.segments().empty() ? QString() : node.pattern.fill(chain.parameters);
    page.state.pageKey = page.key;
    page.state.pageKind = node.page;
    // The next entry of the chain sits directly in this shell and says which branch is taken.
    page.branch = node.kind == CompiledRoute::Kind::statefulShell ? chain.nodes[i + 1]->branch : 0;
    std::vector<PagePlan>& list = *frames.back().pages;
    // The page goes into the list before the address of its children is taken, as the move would
    // leave that address behind.
    list.push_back(std::move(page));
    frames.push_back({node.navigatorKeys[list.back().branch], &list.back().children});
  }
  settleShellStates(root);
  return root;
}

std::vector<PagePlan> pagesForError(const RouteError& error, const QVariant& extra) {
  PagePlan page;
  // Keyed by the failure, so another failure gets a page of its own.
  page.key = QStringLiteral("!error:%1:%2").arg(static_cast<int>(error.kind)).arg(error.location);
  // A location that does not parse leaves an empty Location here; the error still holds the text.
  page.state.location = Location::parse(error.location).value_or(Location());
  page.state.extra = extra;
  page.state.pageKey = page.key;
  page.state.error = error;
  std::vector<PagePlan> pages;
  pages.push_back(std::move(page));
  return pages;
}

// The list must not be empty. A shell without children counts as the leaf itself.
PagePlan& leafOf(std::vector<PagePlan>& pages) {
  PagePlan& last = pages.back();
  if (last.isShell() && !last.children.empty())
    return leafOf(last.children);
  return last;
}

}  // namespace router
