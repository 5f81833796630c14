/*
 * Pins the location strings that AppRoutes builds and the error it throws when a required
 * parameter is empty. Two tests run over tables, one comparing finished strings and one inspecting
 * the exception; a third checks the exception's base class. Expected values are written out as
 * literals, not computed, so a change in the encoding or in a pattern shows up as a differing row.
 */
#include "app/router/app_routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace larkspan {
namespace {

struct Built {
  const char* what;
  // Built while the table is being filled, so a builder that throws ends the test before a row is
  // compared.
  QString location;
  const char* expected;
};

TEST(AppRoutesTest, BuildsEveryLocationWithItsParametersEncoded) {
  // Path and query use different encodings. In a path a space becomes "%20" and a "/" in an id
  // becomes "%2F", so it cannot split the segment; "%" itself is encoded, which turns "p%1" into
  // "p%251". In the query the message is form-encoded, with a space as "+".
  const Built cases[] = {
      {"invite link", AppRoutes::inviteLink(QStringLiteral("t0k")), "/invite/t0k"},
      {"circle", AppRoutes::circle(QStringLiteral("abc")), "/circles/abc"},
      {"chat of a b/c", AppRoutes::circleChat(QStringLiteral("a b/c")), "/circles/a%20b%2Fc/chat"},
      {"unreserved kept", AppRoutes::circleChat(QStringLiteral("-_.!~*'()")), "/circles/-_.!~*'()/chat"},
      {"UTF-8 bytes", AppRoutes::circleGallery(QStringLiteral("é?#")), "/circles/%C3%A9%3F%23/gallery"},
      {"activity", AppRoutes::circleActivity(QStringLiteral("c")), "/circles/c/activity"},
      {"details", AppRoutes::circleDetails(QStringLiteral("c")), "/circles/c/details"},
      {"add people", AppRoutes::circleAddPeople(QStringLiteral("c")), "/circles/c/add-people"},
      {"recorder", AppRoutes::recorder(QStringLiteral("c")), "/circles/c/record"},
      {"new post", AppRoutes::newPost(QStringLiteral("c")), "/circles/c/posts/new"},
      {"post", AppRoutes::postDetail(QStringLiteral("c"), QStringLiteral("p%1")), "/circles/c/posts/p%251"},
      {"event", AppRoutes::eventDetail(QStringLiteral("c"), QStringLiteral("e")), "/events/c/e"},
      {"person", AppRoutes::personProfile(QStringLiteral("u 1")), "/people/u%201"},
      {"media without message", AppRoutes::mediaViewer(QStringLiteral("c"), QStringLiteral("m")),
       "/circles/c/gallery/m"},
      {"media with message",
       AppRoutes::mediaViewer(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("p1")),
       "/circles/c/gallery/m?message=p1"},
      {"message form-encoded",
       AppRoutes::mediaViewer(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("a b/?&=")),
       "/circles/c/gallery/m?message=a+b%2F%3F%26%3D"},
      {"start call",
       AppRoutes::startCall(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"),
                            QStringLiteral("video")),
       "/circles/x/call/y?kind=video&callee=z"},
      {"answer call", AppRoutes::answerCall(QStringLiteral("x"), QStringLiteral("y")),
       "/circles/x/call/y?answer=1"},
      {"return to call", AppRoutes::returnToCall(QStringLiteral("x"), QStringLiteral("y")),
       "/circles/x/call/y"},
  };
  for (const Built& c : cases)
    EXPECT_EQ(c.location.toStdString(), c.expected) << c.what;
}

struct Missing {
  const char* what;
  // Held as a callable so that the builder runs inside the try block below, not while the table is
  // filled.
  std::function<QString()> build;
  const char* name;
  const char* message;
};

TEST(AppRoutesTest, AnEmptyParameterFailsNamingItAndThePattern) {
  const Missing cases[] = {
      {"chat", [] { return AppRoutes::circleChat(QString()); }, "circleId",
       "Required by /circles/:circleId/chat"},
      {"invite", [] { return AppRoutes::inviteLink(QString()); }, "token", "Required by /invite/:token"},
      {"post id", [] { return AppRoutes::postDetail(QStringLiteral("c"), QString()); }, "postId",
       "Required by /circles/:circleId/posts/:postId"},
      {"event circle", [] { return AppRoutes::eventDetail(QString(), QStringLiteral("e")); }, "circleId",
       "Required by /events/:circleId/:eventId"},
      {"media id", [] { return AppRoutes::mediaViewer(QStringLiteral("c"), QString(), QStringLiteral("p")); },
       "mediaId", "Required by /circles/:circleId/gallery/:mediaId"},
      {"call id",
       [] {
         return AppRoutes::startCall(QStringLiteral("c"), QString(), QStringLiteral("z"),
                                     QStringLiteral("voice"));
       },
       "callId", "Required by /circles/:circleId/call/:callId"},
  };
  for (const Missing& c : cases) {
    try {
      const QString location = c.build();
      // Reached only if the builder returned; the failure is non-fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << c.what << ": built " << location.toStdString();
    } catch (const InvalidRouteArgument& error) {
      EXPECT_EQ(error.name().toStdString(), c.name) << c.what;
      EXPECT_EQ(error.message().toStdString(), c.message) << c.what;
      // The what() text must equal message(), so a handler that knows just std::exception sees the
      // pattern too.
      EXPECT_STREQ(error.what(), c.message) << c.what;
      EXPECT_TRUE(error.value().isEmpty()) << c.what;
    }
  }
}

TEST(AppRoutesTest, TheFailureIsAnInvalidArgument) {
  // EXPECT_THROW also accepts a derived type, so this shows that callers may catch
  // std::invalid_argument without knowing InvalidRouteArgument.
  EXPECT_THROW(AppRoutes::personProfile(QString()), std::invalid_argument);
}

}  // namespace
}  // namespace larkspan
