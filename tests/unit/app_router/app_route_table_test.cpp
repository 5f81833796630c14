/*
 * Checks the compiled route table: its size, and the route, navigator and page kind a location
 * leads to. The fixture builds the table from a provider container fed by test knobs; a location
 * is parsed and matched to a chain, and the chain's last node is the one inspected. Its parent
 * links lead up through the shells, which gives the expected navigator. The last test turns a
 * match into the call page's arguments.
 */
#include "app/router/app_router.h"

#include "tests/unit/app_router/gate_sources.h"

#include "platform/router/route_table.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using router::CompiledRoute;
using router::PageKind;

// The navigator a route's page goes on: the one it names, else its parent route's named one, else that of its
// nearest enclosing shell (a stateful shell's branch), else the root.
QString navigatorOf(const CompiledRoute* route) {
  // A step looks at the node and its parent together, so a key named on the node wins over a shell
  // directly above it. A null route skips the loop and gets the root.
  for (const CompiledRoute* node = route; node != nullptr; node = node->parent) {
    if (!node->parentNavigatorKey.isEmpty())
      return node->parentNavigatorKey;
    const CompiledRoute* parent = node->parent;
    if (parent == nullptr)
      break;
    if (parent->kind == CompiledRoute::Kind::shell)
      return parent->navigatorKeys.value(0);
    // The branch index comes from the node directly below the stateful shell, not from the route
    // the walk began at; for a nested route those are different nodes.
    if (parent->kind == CompiledRoute::Kind::statefulShell)
      return parent->navigatorKeys.value(node->branch);
  }
  return router::kRootNavigatorKey;
}

// Adds to the caller's counters without resetting them, so they must start at zero and can run on
// over several roots. Shells do not count, but their children are visited.
void countRoutes(const CompiledRoute& node, int& routes, int& named) {
  if (node.kind == CompiledRoute::Kind::route) {
    ++routes;
    named += node.name.isEmpty() ? 0 : 1;
  }
  for (const auto& child : node.children)
    countRoutes(*child, routes, named);
}

class AppRouteTableTest : public ::testing::Test {
 protected:
  // Declaration order matters: the container is built from the overrides of sources, and the table
  // from the container.
  testing::GateSources sources;
  state::ProviderContainer container{nullptr, sources.overrides()};
  router::RouteTable table{appRouteTable(container)};

  // Gives null when nothing matches. The text must parse, since the result is dereferenced
  // directly. Nodes are returned by address, so two results can be compared for identity.
  const CompiledRoute* match(const QString& location) const {
    const auto chain = table.match(*router::Location::parse(location));
    return chain ? chain->nodes.back() : nullptr;
  }
};

TEST_F(AppRouteTableTest, HasFortyRoutesThirtyNineNamed) {
  int routes = 0;
  int named = 0;
  for (const auto& root : table.roots())
    countRoutes(*root, routes, named);
  // The location table in the next test has 40 rows as well; "/" alone has an empty name there,
  // which leaves 39.
  EXPECT_EQ(routes, 40);
  EXPECT_EQ(named, 39);
}

struct TableRow {
  const char* location;
  const char* name;
  QString navigator;
  PageKind page = PageKind::standard;
};

TEST_F(AppRouteTableTest, EveryLocationReachesItsRouteOnItsNavigator) {
  const QString root = router::kRootNavigatorKey;
  const PageKind instant = PageKind::noTransition;
  // Fixed segments must win over parameters: "/circles/new" reaches newCircle, not circle with the
  // id "new", and "/people/invite" is not a profile.
  const TableRow rows[] = {
      {"/", "", root},
      {"/launch", "launch", root},
      {"/sign-in", "signIn", root},
      {"/forgot-password", "forgotPassword", root},
      {"/verify-email", "verifyEmail", root},
      {"/onboarding", "onboarding", root},
      {"/auth/action", "authAction", root},
      {"/mcp/connect", "mcpConnect", root},
      {"/circles", "circles", kCirclesBranchKey},
      {"/circles/new", "newCircle", kCirclesBranchKey},
      {"/circles/archived", "archivedCircles", kCirclesBranchKey},
      {"/circles/abc", "circle", kCirclesBranchKey},
      {"/circles/abc/details", "circleDetails", kCirclesBranchKey},
      {"/circles/abc/add-people", "circleAddPeople", kCirclesBranchKey},
      {"/circles/abc/chat", "circleChat", kCircleNavigatorKey, instant},
      {"/circles/abc/gallery", "circleGallery", kCircleNavigatorKey, instant},
      {"/circles/abc/gallery/m1", "mediaViewer", root},
      {"/circles/abc/activity", "circleActivity", kCircleNavigatorKey, instant},
      {"/circles/abc/record", "recorder", root},
      {"/circles/abc/call/c1", "call", root},
      {"/circles/abc/posts/new", "newPost", kCirclesBranchKey},
      {"/circles/abc/posts/p1", "postDetail", kCirclesBranchKey},
      {"/events", "events", kEventsBranchKey},
      {"/events/new", "newEvent", kEventsBranchKey},
      {"/events/abc/e1", "eventDetail", kEventsBranchKey},
      {"/feed", "feed", kFeedBranchKey},
      {"/people", "people", kPeopleBranchKey},
      {"/people/invite", "invitePeople", kPeopleBranchKey},
      {"/people/u1", "personProfile", kPeopleBranchKey},
      {"/settings", "settings", root},
      {"/settings/profile", "editProfile", root},
      {"/settings/blocked", "blockedPeople", root},
      {"/settings/notifications", "notifications", root},
      {"/settings/delete-account", "deleteAccount", root},
      {"/admin/growth", "growthDashboard", root},
      {"/admin/reports", "adminReports", root},
      {"/invite", "invitePaste", root},
      {"/invite/t1", "inviteLink", root},
      {"/join", "join", root},
      {"/not-a-member", "notMember", root},
  };
  for (const TableRow& row : rows) {
    const CompiledRoute* route = match(QString::fromUtf8(row.location));
    ASSERT_NE(route, nullptr) << row.location;
    EXPECT_EQ(route->name.toStdString(), row.name) << row.location;
    EXPECT_EQ(navigatorOf(route), row.navigator) << row.location;
    EXPECT_EQ(route->page, row.page) << row.location;
  }
  // A match must use up the whole path: a segment left over after chat gives no match rather than
  // the chat page.
  EXPECT_EQ(match(QStringLiteral("/circles/abc/chat/extra")), nullptr);
  EXPECT_EQ(match(QStringLiteral("/nowhere")), nullptr);
}

TEST_F(AppRouteTableTest, TheCircleShellIsANoTransitionPageKeyedByTheCircle) {
  const CompiledRoute* chat = match(QStringLiteral("/circles/abc/chat"));
  ASSERT_NE(chat, nullptr);
  const CompiledRoute* shell = chat->parent;
  ASSERT_EQ(shell->kind, CompiledRoute::Kind::shell);
  EXPECT_EQ(shell->page, PageKind::noTransition);
  EXPECT_EQ(shell->keyParameters, QStringList{QStringLiteral("circleId")});
  // Compares addresses: the shell must hang under the very node that "/circles" reaches.
  EXPECT_EQ(shell->parent, match(QStringLiteral("/circles")));
}

// Fills in just the location and path parameters. The text must both parse and match a route, as
// both results are dereferenced.
router::RouteState stateAt(const router::RouteTable& table, const QString& text) {
  router::RouteState state;
  state.location = *router::Location::parse(text);
  state.pathParameters = table.match(state.location)->parameters;
  return state;
}

// Near misses fall back instead of failing: "VIDEO" gives a voice call and "answer=true" does not
// answer, since the spellings accepted here are "video" and "1". A missing callee is nullopt,
// while "callee=" is an empty string. An encoded slash does not split a segment: "c%2F1" arrives
// as the call id "c/1".
TEST_F(AppRouteTableTest, TheCallRouteReadsItsQueryStrictly) {
  struct Row {
    const char* location;
    CallRouteArguments expected;
  };
  const QString c = QStringLiteral("abc");
  const QString id = QStringLiteral("c1");
  const Row rows[] = {
      {"/circles/abc/call/c1", {c, id, false, CallKind::voice, std::nullopt}},
      {"/circles/abc/call/c1?kind=VIDEO", {c, id, false, CallKind::voice, std::nullopt}},
      {"/circles/abc/call/c1?kind=video&callee=z", {c, id, false, CallKind::video, QStringLiteral("z")}},
      {"/circles/abc/call/c1?answer=true", {c, id, false, CallKind::voice, std::nullopt}},
      {"/circles/abc/call/c1?answer=1", {c, id, true, CallKind::voice, std::nullopt}},
      {"/circles/a%20b/call/c%2F1?callee=",
       {QStringLiteral("a b"), QStringLiteral("c/1"), false, CallKind::voice, QString()}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(callRouteArguments(stateAt(table, QString::fromUtf8(row.location))), row.expected)
        << row.location;
}

}  // namespace
}  // namespace larkspan
