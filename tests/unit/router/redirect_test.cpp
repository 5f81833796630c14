/*
 * Checks how a location is rewritten before its pages are shown, and how that is repeated when the
 * state behind the decision changes. The first fixture builds its own router from a small table
 * whose redirects write to a log, and reads back the final location or error. The second uses the
 * shared fixture with a gate that depends on a notifier: setting the notifier's value makes the
 * router run the gate again on the current location. When a chain fails, the error page keeps the
 * location first asked for, not the last one reached.
 */
#include "tests/unit/router/router_fixture.h"

namespace router::testing {
namespace {

// "/hop/:n" redirects to "/hop/(n-1)" until 0; "/loop/a" and "/loop/b" redirect to each other; "/self"
// returns itself; the top-level redirect sends "/old/..." to "/hop/...".
class RouterRedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RouterConfig config;
    // One plain builder serves all the routes, since these tests look only at locations, errors
    // and the log.
    auto page = [](const RouteState&) { return std::make_unique<QWidget>(); };
    config.routes = {
        Route{.path = "/hop/:n",
              .builder = page,
              .redirect = [](const RouteState& state) -> std::optional<QString> {
                // toInt() gives 0 for text that is not a number, so such a value ends the chain
                // too.
                const int n = state.pathParameter(QStringLiteral("n")).toInt();
                if (n == 0)
                  return std::nullopt;
                return QStringLiteral("/hop/%1").arg(n - 1);
              }},
        Route{.path = "/loop/:side",
              .builder = page,
              .redirect = [](const RouteState& state) -> std::optional<QString> {
                return state.pathParameter(QStringLiteral("side")) == QStringLiteral("a") ? "/loop/b"
                                                                                          : "/loop/a";
              }},
        Route{.path = "/self",
              .builder = page,
              .redirect = [](const RouteState& s) { return s.location.text(); }},
        Route{.path = "/a",
              .builder = page,
              .redirect =
                  [this](const RouteState& state) {
                    // Returning no location lets the redirect of the child route have its turn.
                    // The state carries the full location, "/a/x", even in the parent's redirect.
                    log.append("route /a @" + state.location.text());
                    return std::optional<QString>();
                  },
              .routes = {Route{.path = "x",
                               .builder = page,
                               .redirect =
                                   [this](const RouteState& state) {
                                     log.append("route /a/x @" + state.location.text());
                                     return std::optional<QString>("/b");
                                   }}}},
        Route{.path = "/b", .builder = page},
    };
    // Receives a bare Location and no route state, because it runs before any route is matched.
    config.redirect = [this](const Location& location) -> std::optional<QString> {
      log.append("top " + location.text());
      if (location.path() == QStringLiteral("/start"))
        return QStringLiteral("/a/x");
      // For "/old/4" the segments are "old" and "4", so the result is "/hop/4". The "/old/" prefix
      // guarantees that a second segment exists, though it may be empty.
      if (location.path().startsWith(QStringLiteral("/old/")))
        return "/hop/" + location.segments()[1];
      return std::nullopt;
    };
    router = std::make_unique<Router>(std::move(config));
  }

  // Declared before the router, so it is destroyed after it and outlives the redirects that append
  // to it.
  QStringList log;
  std::unique_ptr<Router> router;
};

TEST_F(RouterRedirectTest, TopLevelFirstThenMatchedRoutesOutermostFirstStartingOverAfterEach) {
  // Drops whatever building the router may have logged, leaving only the calls made by go().
  log.clear();
  router->go(QStringLiteral("/start"));
  EXPECT_EQ(router->location(), QStringLiteral("/b"));
  // "/start" leads to "/a/x", the top-level redirect runs again on that, "/a" lets it pass, "/a/x"
  // leads to "/b", and the top-level redirect sees "/b" once more before it is shown.
  EXPECT_EQ(log, (QStringList{"top /start", "top /a/x", "route /a @/a/x", "route /a/x @/a/x", "top /b"}));
}

struct ChainCase {
  const char* asked;
  const char* location;  // where it ends, or the failed location on the error page
  std::optional<RouteError::Kind> error;
};

class RouterRedirectChainTest : public RouterRedirectTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(RouterRedirectChainTest, EndsWhereItShould) {
  router->go(QString::fromUtf8(GetParam().asked));
  EXPECT_EQ(router->location(), QString::fromUtf8(GetParam().location));
  // Kept as a named copy so that the reference taken on the next line stays valid to the end of
  // the test.
  const RouteState state = router->state();
  const auto& error = state.error;
  EXPECT_EQ(error.has_value(), GetParam().error.has_value());
  // The kinds are compared only when both exist; a mismatch in presence has already been reported
  // above.
  if (error && GetParam().error) {
    EXPECT_EQ(error->kind, *GetParam().error) << error->message.toStdString();
  }
}

// "/loop/a" comes back to itself after two redirects, well below the limit, so it is reported as a
// loop and not as too many redirects.
INSTANTIATE_TEST_SUITE_P(
    Chains, RouterRedirectChainTest,
    ::testing::Values(ChainCase{"/hop/0", "/hop/0", std::nullopt},
                      ChainCase{"/hop/5", "/hop/0", std::nullopt},  // five redirects: the most allowed
                      ChainCase{"/hop/6", "/hop/6", RouteError::Kind::redirectLimit},
                      ChainCase{"/old/4", "/hop/0", std::nullopt},  // the top-level one counts too: 1 + 4
                      ChainCase{"/old/5", "/old/5", RouteError::Kind::redirectLimit},
                      ChainCase{"/loop/a", "/loop/a", RouteError::Kind::redirectLoop},
                      ChainCase{"/self", "/self", std::nullopt},  // returning the same location means stay
                      ChainCase{"/unknown", "/unknown", RouteError::Kind::noMatch}));

TEST_F(RouterRedirectTest, ErrorRecordsTheChain) {
  router->go(QStringLiteral("/loop/b"));
  ASSERT_TRUE(router->state().error);
  // Each location is listed once, in the order visited; only the message repeats the first one at
  // the end to show where the loop closes.
  EXPECT_EQ(router->state().error->visited, (QStringList{"/loop/b", "/loop/a"}));
  EXPECT_NE(router->state().error->message.indexOf(QStringLiteral("/loop/b -> /loop/a -> /loop/b")), -1);
}

// A gate of the usual shape: signed out, everything but "/sign-in" goes there carrying the location; ready,
// "/sign-in" goes to what it carries.
class RouterRefreshTest : public RouterTest {
 protected:
  // The gate and the refresh source have to be in place before the test body calls start(). The
  // gate reads the status on each call, so a later setValue() changes its answer.
  void SetUp() override {
    gate = [this](const Location& location) -> std::optional<QString> {
      const bool atSignIn = location.path() == QStringLiteral("/sign-in");
      // Without the check for the sign-in page, a signed-out user there would be sent to
      // "/sign-in" again with the whole location wrapped in another "from", a new location each
      // time.
      if (status->value() == QStringLiteral("signedOut") && !atSignIn) {
        return locationWithQuery(QStringLiteral("/sign-in"), {{QStringLiteral("from"), location.text()}});
      }
      // Any value other than "signedOut" counts as ready, which the "readyAgain" test relies on.
      if (status->value() != QStringLiteral("signedOut") && atSignIn) {
        return location.queryValue(QStringLiteral("from")).value_or(QStringLiteral("/circles"));
      }
      return std::nullopt;
    };
    refreshSource = status;
  }

  // Shared with the router, and still held by the test after the router is gone, so that its
  // listeners can be checked then.
  std::shared_ptr<ValueNotifier<QString>> status = std::make_shared<ValueNotifier<QString>>("ready");
};

TEST_F(RouterRefreshTest, ChangeReevaluatesTheCurrentLocationAndMoves) {
  start(QStringLiteral("/circles/a/chat"));
  router->push(QStringLiteral("/settings"));

  status->setValue(QStringLiteral("signedOut"));
  EXPECT_EQ(router->describe(), QStringLiteral("[/sign-in?from=%2Fsettings]"));

  status->setValue(QStringLiteral("ready"));
  // Only the location travels through "from", so the chat page that lay beneath /settings is not
  // brought back.
  EXPECT_EQ(router->describe(), QStringLiteral("[/settings]"));
}

TEST_F(RouterRefreshTest, ChangeThatKeepsTheLocationKeepsEveryPage) {
  start(QStringLiteral("/circles/a/chat"));
  router->push(QStringLiteral("/circles/a/details"));
  const QString before = router->describe();
  takeLog();

  // The value changes and the gate runs, but the location stays. Rebuilding the stack from
  // "/circles/a/details" alone would lose the circle shell and chat page beneath it.
  status->setValue(QStringLiteral("readyAgain"));
  EXPECT_EQ(router->describe(), before);
  EXPECT_EQ(takeLog(), QStringList());
}

TEST_F(RouterRefreshTest, GateAppliesBeforeMatchingSoUnknownLocationsWaitForSignIn) {
  status->setValue(QStringLiteral("signedOut"));
  start(QStringLiteral("/nope"));
  EXPECT_EQ(router->location(), QStringLiteral("/sign-in?from=%2Fnope"));

  // The gate now sends the user to the carried "/nope", and only then does matching fail.
  status->setValue(QStringLiteral("ready"));
  EXPECT_EQ(router->describe(), QStringLiteral("[!error(/nope)]"));

  status->setValue(QStringLiteral("signedOut"));  // the error page is a location like any other
  EXPECT_EQ(router->location(), QStringLiteral("/sign-in?from=%2Fnope"));
}

TEST_F(RouterRefreshTest, RouterStopsListeningWhenDestroyed) {
  start(QStringLiteral("/circles"));
  EXPECT_TRUE(status->hasListeners());
  router.reset();
  EXPECT_FALSE(status->hasListeners());
  // A listener left behind would be called here on a destroyed router.
  status->setValue(QStringLiteral("signedOut"));
}

}  // namespace
}  // namespace router::testing
