/*
 * Compiles the declared routes into a tree of entries, then uses it to find the chain of entries
 * for a location and the location for a route name. Building takes two passes, because checking
 * the branches' initial locations means matching them against the finished tree. Matching goes
 * depth first in declaration order, so the first route that fits wins. Parent pointers and the
 * name index point into the tree; its entries are held by unique_ptr and keep their addresses
 * while the lists around them grow or move.
 */
#include "platform/router/route_table.h"

#include <QSet>

namespace router {

namespace {

// Joins the text by hand instead of using RoutePattern::compile, because it also has to describe a
// route whose path compile would refuse, such as an empty one.
QString describe(const Route& route, const RoutePattern* parent) {
  if (!route.name.isEmpty())
    return QStringLiteral("route \"%1\" (%2)").arg(route.name, route.path);
  return QStringLiteral("route \"%1\"").arg(parent ? parent->text() + u'/' + route.path : route.path);
}

[[noreturn]] void refuse(const QString& message) {
  throw RouteTableError(message.toStdString());
}

bool matchNode(const CompiledRoute& node, const QStringList& segments, MatchChain& out);

// The first child that matches ends the search. Nodes are put in front while the recursion
// returns, so the chain reads outermost first. A null node stands for the top-level list, which
// has no entry of its own. A failed child leaves out unchanged, so nothing has to be undone before
// its next sibling is tried.
bool matchChildren(const CompiledRoute* node, const std::vector<std::unique_ptr<CompiledRoute>>& children,
                   const QStringList& segments, MatchChain& out) {
  for (const auto& child : children) {
    if (matchNode(*child, segments, out)) {
      if (node)
        out.nodes.insert(out.nodes.begin(), node);
      return true;
    }
  }
  return false;
}

// A shell takes no segments and hands the path on to its children. A route must fit the front of
// the path: with equal lengths it is the leaf, otherwise its children are tried. For "/circles/a",
// the route "/circles" fits with one segment of two, and its child ":id", compiled as
// "/circles/:id", then fits both.
bool matchNode(const CompiledRoute& node, const QStringList& segments, MatchChain& out) {
  if (node.isShell())
    return matchChildren(&node, node.children, segments, out);
  QMap<QString, QString> parameters;
  if (!node.pattern.matchesPrefix(segments, &parameters))
    return false;
  if (static_cast<qsizetype>(node.pattern.segments().size()) == segments.size()) {
    out.nodes = {&node};
    // The leaf's pattern includes the segments of its ancestors, so its parameters alone cover the
    // whole chain.
    out.parameters = std::move(parameters);
    return true;
  }
  return matchChildren(&node, node.children, segments, out);
}

// Looks through shells, so a branch that begins with a shell still yields the first route inside
// it.
const CompiledRoute* firstRoute(const std::vector<std::unique_ptr<CompiledRoute>>& nodes) {
  for (const auto& node : nodes) {
    if (!node->isShell())
      return node.get();
    if (const CompiledRoute* found = firstRoute(node->children))
      return found;
  }
  return nullptr;
}

}  // namespace

// Walks the declarations once, keeping what an entry needs to know about its ancestors.
class RouteTable::Builder {
 public:
  explicit Builder(RouteTable& table) : table_(table) {}

  void build(const std::vector<RouteNode>& routes) {
    // The tree reaches the table only when this assignment is done, so checkBranches, which
    // matches through the table, has to follow it.
    table_.roots_ = buildAll(routes, nullptr, nullptr, -1);
    checkBranches(table_.roots_);
  }

 private:
  std::vector<std::unique_ptr<CompiledRoute>> buildAll(const std::vector<RouteNode>& nodes,
                                                       const CompiledRoute* parent,
                                                       const RoutePattern* pattern, int branch) {
    std::vector<std::unique_ptr<CompiledRoute>> out;
    for (const RouteNode& node : nodes) {
      std::unique_ptr<CompiledRoute> compiled =
          std::visit([&](const auto& declaration) { return buildOne(declaration, parent, pattern); }, node);
      // Direct children of a stateful shell get their branch's index here; other entries get -1.
      compiled->branch = branch;
      out.push_back(std::move(compiled));
    }
    return out;
  }

  std::unique_ptr<CompiledRoute> newEntry(CompiledRoute::Kind kind, const CompiledRoute* parent) {
    auto entry = std::make_unique<CompiledRoute>();
    entry->kind = kind;
    entry->id = nextId_++;
    entry->parent = parent;
    return entry;
  }

  std::unique_ptr<CompiledRoute> buildOne(const Route& route, const CompiledRoute* parent,
                                          const RoutePattern* pattern) {
    if (route.path.isEmpty())
      refuse(QStringLiteral("%1: empty pattern").arg(describe(route, pattern)));
    auto entry = newEntry(CompiledRoute::Kind::route, parent);
    entry->pattern = RoutePattern::compile(pattern, route.path);
    entry->name = route.name;
    entry->page = route.page;
    entry->builder = route.builder;
    entry->redirect = route.redirect;
    entry->parentNavigatorKey = route.parentNavigatorKey;
    if (!route.builder && !route.redirect) {
      refuse(QStringLiteral("%1: needs a screen builder or a redirect").arg(describe(route, pattern)));
    }
    if (!route.name.isEmpty()) {
      if (table_.names_.contains(route.name))
        refuse(QStringLiteral("duplicate route name \"%1\"").arg(route.name));
      table_.names_.insert(route.name, entry.get());
    }
    // At this point the list holds the navigators around this route, outermost first, which are
    // the ones it may name.
    if (!route.parentNavigatorKey.isEmpty() && !enclosingKeys_.contains(route.parentNavigatorKey)) {
      refuse(QStringLiteral("%1: parent navigator \"%2\" is not the root or an enclosing shell's navigator")
                 .arg(describe(route, pattern), route.parentNavigatorKey));
    }
    // Below a route that went to an outer navigator, the navigators it left are no longer enclosing.
    const QStringList enclosing = enclosingKeys_;
    if (!route.parentNavigatorKey.isEmpty()) {
      // With the keys root, a, b and the parent navigator a, this leaves root, a. The key is known
      // to be in the list from the check above.
      enclosingKeys_ = enclosingKeys_.mid(0, enclosingKeys_.indexOf(route.parentNavigatorKey) + 1);
    }
    entry->children = buildAll(route.routes, entry.get(), &entry->pattern, -1);
    // Restored so that the next sibling sees the same navigators as this route did.
    enclosingKeys_ = enclosing;
    return entry;
  }

  std::unique_ptr<CompiledRoute> buildOne(const ShellRoute& shell, const CompiledRoute* parent,
                                          const RoutePattern* pattern) {
    const QString what = QStringLiteral("shell \"%1\"").arg(shell.name);
    if (!shell.builder)
      refuse(what + QStringLiteral(": needs a builder"));
    if (shell.routes.empty())
      refuse(what + QStringLiteral(": needs at least one route"));
    auto entry = newEntry(CompiledRoute::Kind::shell, parent);
    // A shell adds no segments: it carries the pattern of the route above it, and its children
    // compile against that same pattern. Without a route above, the children count as top-level
    // and must begin with "/".
    if (pattern)
      entry->pattern = *pattern;
    entry->name = shell.name;
    entry->page = shell.page;
    entry->shellBuilder = shell.builder;
    entry->keyParameters = shell.keyParameters;
    entry->branchCount = 1;
    entry->navigatorKeys = {claimKey(shell.navigatorKey, what)};
    // The shell's navigator encloses its own children only, so its key is added just around their
    // build. Nested builds leave the list as they found it, so the key removed afterwards is this
    // one.
    enclosingKeys_.append(entry->navigatorKeys.front());
    entry->children = buildAll(shell.routes, entry.get(), pattern, -1);
    enclosingKeys_.removeLast();
    return entry;
  }

  std::unique_ptr<CompiledRoute> buildOne(const StatefulShellRoute& shell, const CompiledRoute* parent,
                                          const RoutePattern* pattern) {
    const QString what = QStringLiteral("stateful shell \"%1\"").arg(shell.name);
    if (!shell.builder)
      refuse(what + QStringLiteral(": needs a builder"));
    if (shell.branches.empty())
      refuse(what + QStringLiteral(": needs at least one branch"));
    auto entry = newEntry(CompiledRoute::Kind::statefulShell, parent);
    if (pattern)
      entry->pattern = *pattern;
    entry->name = shell.name;
    entry->page = shell.page;
    entry->statefulBuilder = shell.builder;
    entry->branchCount = static_cast<int>(shell.branches.size());
    // Each pass appends one navigator key and one initial location, so index b in both lists
    // belongs to branch b. The children of all branches end up in one list, told apart by their
    // branch index.
    for (int b = 0; b < entry->branchCount; ++b) {
      const StatefulShellBranch& branch = shell.branches[static_cast<std::size_t>(b)];
      const QString where = what + QStringLiteral(", branch %1").arg(b);
      if (branch.routes.empty())
        refuse(where + QStringLiteral(": needs at least one route"));
      entry->navigatorKeys.append(claimKey(branch.navigatorKey, where));
      enclosingKeys_.append(entry->navigatorKeys.back());
      auto children = buildAll(branch.routes, entry.get(), pattern, b);
      enclosingKeys_.removeLast();

      QString initial = branch.initialLocation;
      if (initial.isEmpty()) {
        const CompiledRoute* first = firstRoute(children);
        // A pattern with parameters names no single location. A first route "/people" gives the
        // initial location "/people", but "/people/:id" needs a declared one, and so does a shell
        // below a route with parameters.
        if (!first || !first->pattern.parameterNames().isEmpty()) {
          refuse(where +
                 QStringLiteral(": its first route has parameters; give the branch an initial location"));
        }
        initial = first->pattern.text();
      }
      entry->initialLocations.append(initial);
      for (auto& child : children)
        entry->children.push_back(std::move(child));
    }
    return entry;
  }

  // Auto keys cannot collide with declared ones: declared keys may not begin with "#".
  QString claimKey(const QString& declared, const QString& what) {
    if (declared.isEmpty())
      return QStringLiteral("#navigator%1").arg(++autoKeys_);
    // Keys stay in keys_ for the whole build, unlike those in enclosingKeys_, so a declared key is
    // unique across the table and not just among nested shells.
    if (declared.startsWith(u'#') || declared == kRootNavigatorKey || keys_.contains(declared)) {
      refuse(QStringLiteral("%1: navigator key \"%2\" is reserved or already used").arg(what, declared));
    }
    keys_.insert(declared);
    return declared;
  }

  // A branch's initial location must land in that branch, or selecting the branch could never show it.
  void checkBranches(const std::vector<std::unique_ptr<CompiledRoute>>& nodes) {
    for (const auto& node : nodes) {
      if (node->kind == CompiledRoute::Kind::statefulShell) {
        for (int b = 0; b < node->branchCount; ++b) {
          const QString& initial = node->initialLocations[b];
          const auto location = Location::parse(initial);
          // Uses the same matching as navigation, so the check also fails when an earlier route
          // elsewhere in the table catches the location first. Redirects are not followed here.
          const auto chain = location ? table_.match(*location) : std::nullopt;
          bool lands = false;
          if (chain) {
            for (const CompiledRoute* step : chain->nodes)
              lands = lands || (step->parent == node.get() && step->branch == b);
          }
          if (!lands) {
            refuse(
                QStringLiteral(
                    "stateful shell \"%1\", branch %2: initial location \"%3\" does not lead into the branch")
                    .arg(node->name)
                    .arg(b)
                    .arg(initial));
          }
        }
      }
      checkBranches(node->children);
    }
  }

  RouteTable& table_;
  // Handed out in declaration order, a parent before its children.
  int nextId_ = 1;
  int autoKeys_ = 0;
  QSet<QString> keys_;
  // Used as a stack with the root navigator at the bottom.
  QStringList enclosingKeys_{kRootNavigatorKey};
};

RouteTable::RouteTable(const std::vector<RouteNode>& routes) {
  Builder(*this).build(routes);
}

RouteTable::~RouteTable() = default;

// A returned chain has at least one node, and its last node is a route, not a shell;
// RedirectResolver::resolve relies on this when it reads the builder of the last node.
std::optional<MatchChain> RouteTable::match(const Location& location) const {
  MatchChain chain;
  if (matchChildren(nullptr, roots_, location.segments(), chain))
    return chain;
  return std::nullopt;
}

QString RouteTable::namedLocation(const QString& name, const QMap<QString, QString>& parameters,
                                  const std::vector<QueryItem>& query) const {
  const CompiledRoute* route = names_.value(name);
  if (!route)
    throw std::invalid_argument(QStringLiteral("no route named \"%1\"").arg(name).toStdString());
  for (const QString& parameter : route->pattern.parameterNames()) {
    // An empty value is refused like a missing one: fill would write an empty segment, which a
    // parameter does not match. Parameters the pattern does not have are ignored.
    if (parameters.value(parameter).isEmpty()) {
      throw std::invalid_argument(QStringLiteral("route \"%1\" (%2) needs parameter \"%3\"")
                                      .arg(name, route->pattern.text(), parameter)
                                      .toStdString());
    }
  }
  return locationWithQuery(route->pattern.fill(parameters), query);
}

}  // namespace router
