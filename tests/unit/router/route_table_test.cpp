/*
 * Checks the layer beneath navigation, where locations are plain text and routes are plain
 * declarations. Location::parse turns text into decoded segments and query items,
 * RouteTable::match follows the declared routes to a chain of nodes with their parameters, and
 * namedLocation goes the other way, from a name and parameters to encoded text. A table with a bad
 * declaration is refused by its constructor, so the tests of matching work on a table that has
 * passed those checks.
 */
#include "platform/router/route_table.h"
#include "platform/router/location.h"

#include "tests/unit/router/router_fixture.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace router {
namespace {

// The query is an ordered list and not a map, so repeated and nameless items can be expected as
// they were written.
struct ParseCase {
  const char* text;
  QStringList segments;
  std::vector<QueryItem> query;
};

class RouterLocationParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RouterLocationParseTest, DecodesSegmentsAfterSplittingAndQueryAsAForm) {
  const auto location = Location::parse(QString::fromUtf8(GetParam().text));
  // Parsing gives an empty optional for text that is not a location, so this must hold before the
  // result is read.
  ASSERT_TRUE(location);
  EXPECT_EQ(location->segments(), GetParam().segments);
  EXPECT_EQ(location->query(), GetParam().query);
}

// Splitting comes before decoding, so "a%20b%2Fc" stays one segment, "a b/c". A "+" is a plain
// character in the path but a space in the query. Broken escapes such as "%zz" are kept as
// written. Everything from "#" on is dropped, even a "?" after it. In the query, "flag" gets an
// empty value, "=v" keeps its empty name, and the gap in "&&" gives no item. "/" has no segments,
// while "/a/" ends with an empty one.
INSTANTIATE_TEST_SUITE_P(
    Texts, RouterLocationParseTest,
    ::testing::Values(
        ParseCase{"/", {}, {}}, ParseCase{"/circles/a%20b%2Fc/chat", {"circles", "a b/c", "chat"}, {}},
        ParseCase{"/caf%C3%A9/x+y", {"café", "x+y"}, {}}, ParseCase{"/bad%zz%4", {"bad%zz%4"}, {}},
        ParseCase{"/a/", {"a", ""}, {}}, ParseCase{"/a#frag?x=1", {"a"}, {}},
        ParseCase{"/x?q=a+b%26c&flag&=v&&message=p1",
                  {"x"},
                  {{"q", "a b&c"}, {"flag", ""}, {"", "v"}, {"message", "p1"}}},
        ParseCase{
            "/sign-in?from=%2Fcircles%2Fx%2Fchat%3Fa%3D1", {"sign-in"}, {{"from", "/circles/x/chat?a=1"}}}));

TEST(RouterLocationTest, RefusesTextsThatAreNotLocations) {
  // None of these begins with a slash, and a full web address is refused as well.
  for (const char* text : {"", "circles", "https://example.com/x", "?a=1"}) {
    EXPECT_FALSE(Location::parse(QString::fromUtf8(text))) << text;
  }
}

TEST(RouterLocationTest, FirstQueryValueWinsAndAbsentIsNone) {
  const auto location = *Location::parse(QStringLiteral("/x?kind=video&kind=voice&empty="));
  EXPECT_EQ(location.queryValue(QStringLiteral("kind")), QStringLiteral("video"));
  // An empty QString equals a null one, so this expects a present item with an empty value, in
  // contrast to the absent "callee" below, which gives no value at all.
  EXPECT_EQ(location.queryValue(QStringLiteral("empty")), QString());
  EXPECT_EQ(location.queryValue(QStringLiteral("callee")), std::nullopt);
  // The text comes back as written, including the second "kind" that queryValue() passes over.
  EXPECT_EQ(location.text(), QStringLiteral("/x?kind=video&kind=voice&empty="));
}

TEST(RouterLocationTest, EncodesForPathSegmentsAndForms) {
  EXPECT_EQ(encodePathComponent(QStringLiteral("a b/c")), QStringLiteral("a%20b%2Fc"));
  EXPECT_EQ(encodePathComponent(QStringLiteral("-_.!~*'()")), QStringLiteral("-_.!~*'()"));
  // The accented letter becomes two escapes because it is encoded as its two UTF-8 bytes, C3 and
  // A9.
  EXPECT_EQ(encodePathComponent(QStringLiteral("é?#%")), QStringLiteral("%C3%A9%3F%23%25"));
  // Form encoding writes a space as "+" and a real plus as "%2B". The "&" inside the carried
  // location becomes "%26"; left bare, it would end the "from" value early and start a new item
  // "b".
  const QString withQuery =
      locationWithQuery(QStringLiteral("/sign-in"), {{"from", "/circles/x?a=1&b"}, {"note", "a b+c"}});
  EXPECT_EQ(withQuery, QStringLiteral("/sign-in?from=%2Fcircles%2Fx%3Fa%3D1%26b&note=a+b%2Bc"));
  EXPECT_EQ(Location::parse(withQuery)->queryValue(QStringLiteral("from")),
            QStringLiteral("/circles/x?a=1&b"));
  EXPECT_EQ(Location::parse(withQuery)->queryValue(QStringLiteral("note")), QStringLiteral("a b+c"));
}

// Gives a route the screen builder that the table demands where the screen itself does not matter.
ScreenBuilder nothing() {
  return [](const RouteState&) { return std::make_unique<QWidget>(); };
}

// The routes come from a function, so each table's declarations are put together inside its test
// and not when the cases are registered.
struct RefusedCase {
  const char* what;
  std::function<std::vector<RouteNode>()> routes;
  const char* message;  // a part of the message
};

class RouterRefusedTableTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RouterRefusedTableTest, SaysWhy) {
  try {
    // The constructor does the checking, so reaching the next line means that a bad table was
    // accepted.
    RouteTable table(GetParam().routes());
    FAIL() << "built";
  } catch (const RouteTableError& error) {
    // Looks for a part of the message only; the full text is printed when the part is missing.
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
  }
}

// Wraps the given branches in a shell with a name and a builder, so that a refusal comes from the
// branches and not from the shell.
StatefulShellRoute shellOf(std::vector<StatefulShellBranch> branches) {
  return {.name = "home",
          .builder = [](NavigationShell&) { return std::make_unique<QWidget>(); },
          .branches = std::move(branches)};
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RouterRefusedTableTest,
    ::testing::Values(
        RefusedCase{
            "duplicate parameter",
            [] { return std::vector<RouteNode>{Route{.path = "/c/:id/x/:id", .builder = nothing()}}; },
            "Route pattern \"/c/:id/x/:id\": parameter \"id\" appears twice"},
        RefusedCase{"duplicate parameter across levels",
                    [] {
                      // Each path is fine alone; the clash appears once the child is joined to its
                      // parent as "/c/:id/x/:id". Parameters are kept by name, so two with the
                      // same name could not both have a value.
                      return std::vector<RouteNode>{
                          Route{.path = "/c/:id",
                                .builder = nothing(),
                                .routes = {Route{.path = "x/:id", .builder = nothing()}}}};
                    },
                    "\"/c/:id/x/:id\": parameter \"id\" appears twice"},
        RefusedCase{"empty segment",
                    [] { return std::vector<RouteNode>{Route{.path = "/c//x", .builder = nothing()}}; },
                    "\"/c//x\": empty segment"},
        RefusedCase{"trailing slash",
                    [] { return std::vector<RouteNode>{Route{.path = "/c/", .builder = nothing()}}; },
                    "\"/c/\": empty segment"},
        RefusedCase{"nameless parameter",
                    [] { return std::vector<RouteNode>{Route{.path = "/c/:", .builder = nothing()}}; },
                    "needs a name"},
        RefusedCase{"colon inside a segment",
                    [] { return std::vector<RouteNode>{Route{.path = "/c/a:b", .builder = nothing()}}; },
                    "a parameter takes a whole segment"},
        RefusedCase{
            "absolute child",
            [] {
              // Only top-level paths begin with a slash; a child's path is added to its parent's.
              return std::vector<RouteNode>{Route{
                  .path = "/c", .builder = nothing(), .routes = {Route{.path = "/x", .builder = nothing()}}}};
            },
            "relative to its parent \"/c\""},
        RefusedCase{"relative top level",
                    [] { return std::vector<RouteNode>{Route{.path = "c", .builder = nothing()}}; },
                    "must begin with \"/\""},
        RefusedCase{"nothing to show",
                    [] { return std::vector<RouteNode>{Route{.path = "/c", .name = "c"}}; },
                    "route \"c\" (/c): needs a screen builder or a redirect"},
        RefusedCase{"duplicate name",
                    [] {
                      // namedLocation() finds a route by its name alone, so two routes with one
                      // name would be ambiguous.
                      return std::vector<RouteNode>{Route{.path = "/a", .name = "x", .builder = nothing()},
                                                    Route{.path = "/b", .name = "x", .builder = nothing()}};
                    },
                    "duplicate route name \"x\""},
        RefusedCase{"unknown parent navigator",
                    [] {
                      // The route stands at the top level with no shell around it, so the root is
                      // the only navigator it may name.
                      return std::vector<RouteNode>{
                          Route{.path = "/a", .builder = nothing(), .parentNavigatorKey = "elsewhere"}};
                    },
                    "parent navigator \"elsewhere\" is not the root or an enclosing shell's navigator"},
        RefusedCase{
            "navigator left by a parent route",
            [] {
              // Both routes are declared inside the shell, but "/a" moves to the root navigator
              // and so leaves "inner". Its child cannot go back in, although "inner" still
              // encloses the declaration.
              return std::vector<RouteNode>{ShellRoute{
                  .name = "s",
                  .navigatorKey = "inner",
                  .builder = [](ShellContext&) { return std::make_unique<QWidget>(); },
                  .routes = {Route{
                      .path = "/a",
                      .builder = nothing(),
                      .parentNavigatorKey = kRootNavigatorKey,
                      .routes = {Route{.path = "b", .builder = nothing(), .parentNavigatorKey = "inner"}}}}}};
            },
            "parent navigator \"inner\" is not the root or an enclosing shell's navigator"},
        RefusedCase{"duplicate navigator key",
                    [] {
                      // The key has to identify a single navigator, so two branches may not share
                      // one, even within the same shell.
                      return std::vector<RouteNode>{shellOf(
                          {StatefulShellBranch{.navigatorKey = "k",
                                               .routes = {Route{.path = "/a", .builder = nothing()}}},
                           StatefulShellBranch{.navigatorKey = "k",
                                               .routes = {Route{.path = "/b", .builder = nothing()}}}})};
                    },
                    "navigator key \"k\" is reserved or already used"},
        RefusedCase{"branch starting with a parameter",
                    [] {
                      // With no initial location given, the branch depends on its first route for
                      // one, and "/:id" has no value to put in place of the parameter.
                      return std::vector<RouteNode>{shellOf(
                          {StatefulShellBranch{.routes = {Route{.path = "/:id", .builder = nothing()}}}})};
                    },
                    "branch 0: its first route has parameters"},
        RefusedCase{"initial location outside the branch",
                    [] {
                      // "/a" is a real location of this table, but it belongs to branch 0; opening
                      // branch 1 there would lead out of it.
                      return std::vector<RouteNode>{shellOf(
                          {StatefulShellBranch{.routes = {Route{.path = "/a", .builder = nothing()}}},
                           StatefulShellBranch{.initialLocation = "/a",
                                               .routes = {Route{.path = "/b", .builder = nothing()}}}})};
                    },
                    "branch 1: initial location \"/a\" does not lead into the branch"},
        RefusedCase{"shell without routes",
                    [] {
                      // A shell has no path of its own and is reached only through its routes, so
                      // one without routes could not be shown.
                      return std::vector<RouteNode>{ShellRoute{
                          .name = "s", .builder = [](ShellContext&) { return std::make_unique<QWidget>(); }}};
                    },
                    "shell \"s\": needs at least one route"}));

// The order of the routes matters to the tests: "new" stands before ":circleId" and "archived"
// after it. The shell adds nothing to the path, so its ":circleId/chat" continues straight from
// "/circles".
class RouterMatchTest : public ::testing::Test {
 protected:
  RouteTable
      table{
          {
              Route{.path = "/", .name = "root", .builder = nothing()},
              Route{
                  .path = "/circles",
                  .name = "circles",
                  .builder = nothing(),
                  .routes =
                      {
                          Route{.path = "new", .name = "newCircle", .builder = nothing()},
                          Route{.path = ":circleId", .name = "circle", .builder = nothing()},
                          ShellRoute{
                              .builder = [](ShellContext&) { return std::make_unique<QWidget>(); },
                              .routes = {Route{.path = ":circleId/chat",
                                               .name = "circleChat",
                                               .builder = nothing()},
                                         Route{.path = ":circleId/gallery",
                                               .name = "circleGallery",
                                               .builder = nothing(),
                                               .routes = {Route{.path = ":mediaId", .name = "mediaViewer", .builder = nothing(), .parentNavigatorKey = kRootNavigatorKey}}}}},
                          Route{.path = "archived",
                                .name = "archivedCircles",
                                .builder = nothing()},  // too late
                      }},
          }};

  // Returns the name of the innermost matched route, or "none". The text must be a valid location,
  // because the parse result is read unchecked, and the parameters are left untouched when nothing
  // matches.
  QString matched(const char* text, QMap<QString, QString>* parameters = nullptr) {
    const auto chain = table.match(*Location::parse(QString::fromUtf8(text)));
    if (!chain)
      return QStringLiteral("none");
    if (parameters)
      *parameters = chain->parameters;
    return chain->nodes.back()->name;
  }
};

TEST_F(RouterMatchTest, FirstDeclaredWinsSoLiteralsGoBeforeParameters) {
  EXPECT_EQ(matched("/"), QStringLiteral("root"));
  EXPECT_EQ(matched("/circles"), QStringLiteral("circles"));
  EXPECT_EQ(matched("/circles/new"), QStringLiteral("newCircle"));
  // "new" does not fit, then ":circleId" takes "archived" as its value, so the literal route
  // further down is never reached.
  EXPECT_EQ(matched("/circles/archived"), QStringLiteral("circle"));  // listed after ":circleId"
  EXPECT_EQ(matched("/circles/abc"), QStringLiteral("circle"));
  // ":circleId" fits "abc" but leaves "chat" over and has no children to take it, so the search
  // goes on to the shell's ":circleId/chat".
  EXPECT_EQ(matched("/circles/abc/chat"), QStringLiteral("circleChat"));
  EXPECT_EQ(matched("/circles/abc/gallery/m1"), QStringLiteral("mediaViewer"));
  // Matching is case-sensitive, a parameter does not accept an empty segment, and a route matches
  // only if no segment is left over.
  for (const char* text :
       {"/Circles", "/circles/", "/circles//chat", "/circles/abc/zzz", "/circles/abc/chat/x"}) {
    EXPECT_EQ(matched(text), QStringLiteral("none")) << text;
  }
}

TEST_F(RouterMatchTest, ParametersAreDecodedAndEncodedBackByName) {
  QMap<QString, QString> parameters;
  EXPECT_EQ(matched("/circles/a%20b%2Fc/gallery/m%C3%A9", &parameters), QStringLiteral("mediaViewer"));
  // Parameters of the parent and child routes end up in one map, already decoded.
  EXPECT_EQ(parameters, (QMap<QString, QString>{{"circleId", "a b/c"}, {"mediaId", "mé"}}));

  // Feeding the same map back restores the path that was matched, with the slash inside the
  // circle's value escaped again; the space in the query value becomes "+".
  EXPECT_EQ(table.namedLocation(QStringLiteral("mediaViewer"), parameters, {{"message", "p 1"}}),
            QStringLiteral("/circles/a%20b%2Fc/gallery/m%C3%A9?message=p+1"));
  // An empty value would give "/circles//chat", which the test above shows to match nothing, so it
  // is refused here instead of producing a dead location.
  EXPECT_THROW(table.namedLocation(QStringLiteral("circleChat"), {{"circleId", ""}}), std::invalid_argument);
  EXPECT_THROW(table.namedLocation(QStringLiteral("nope")), std::invalid_argument);
}

}  // namespace
}  // namespace router
