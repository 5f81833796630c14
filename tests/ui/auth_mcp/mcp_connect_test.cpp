// The AI-service approval page: the return address (merge, fragment, and which addresses may be opened at
// all) and the page's answers over scripted callables and a recording opener.

#include "core/desktop/windows_functions.h"
#include "core/widgets/inline_error.h"
#include "features/mcp/presentation/mcp_connect_screen.h"
#include "features/mcp/presentation/mcp_return_address.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace larkspan::testing {
namespace {

TEST(McpReturnAddress, MergeTable) {
  struct Case {
    const char* name;
    QString redirect;
    // No code stands for a declined request: the address then carries error and error_description
    // in place of code.
    std::optional<QString> code;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"existing state replaced in place, code after, fragment kept",
       "https://ai.example/cb?a=1&state=old#frag", QString("c 1"),
       "https://ai.example/cb?a=1&state=new&code=c+1#frag"},
      {"a repeated name keeps its last value", "https://ai.example/cb?a=1&a=2", QString("c"),
       "https://ai.example/cb?a=2&state=new&code=c"},
      {"declined", "https://ai.example/cb", std::nullopt,
       "https://ai.example/"
       "cb?state=new&error=access_denied&error_description=The+Larkspan+member+declined+access."},
      {"http to this computer", "http://127.0.0.1:8976/cb", QString("c"),
       "http://127.0.0.1:8976/cb?state=new&code=c"},
      {"http to localhost", "http://localhost/cb", QString("c"), "http://localhost/cb?state=new&code=c"},
      {"http elsewhere", "http://ai.example/cb", QString("c"), std::nullopt},
      {"a file", "file:///home/ada/.bashrc", QString("c"), std::nullopt},
      {"a protocol handler", "ms-settings:privacy", QString("c"), std::nullopt},
      {"not an address", "::::", QString("c"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QUrl> address = mcpReturnAddress(c.redirect, QStringLiteral("new"), c.code);
    // Compared fully encoded, so the escaping counts too: the code "c 1" has to come out as c+1. A
    // refusal has to be nullopt; an empty address would not match.
    EXPECT_EQ(address ? std::optional(address->toString(QUrl::FullyEncoded)) : std::nullopt, c.expected);
  }
}

class McpConnectTest : public ::testing::Test {
 protected:
  // Builds a fresh container and page. The callables read the fixture's members when they are
  // called, so a test sets details before open() and may set the answer any time before it clicks.
  void open(std::optional<QString> request = QStringLiteral("r1")) {
    container = std::make_unique<state::ProviderContainer>();
    screen = std::make_unique<McpConnectScreen>(
        *container, request,
        [this](QString name, QVariantMap) -> QCoro::Task<QJsonValue> {
          calls << name;
          // Copies: the scripted values serve every page the test opens.
          const QJsonValue reply = name == QStringLiteral("getMcpAuthorizationDetails") ? details : answer;
          // Loading the details is exempt from the scripted failure, so the page still opens
          // normally and the failure meets the member's answer. The exchange clears it, so it is
          // thrown once and a second try would get the reply.
          if (name != QStringLiteral("getMcpAuthorizationDetails")) {
            if (auto fail = std::exchange(answerFailure, nullptr))
              std::rethrow_exception(fail);
          }
          co_return reply;
        },
        [this](QUrl url) -> QCoro::Task<bool> {
          opened << url.toString(QUrl::FullyEncoded);
          co_return opens;
        });
    // Lets the details reply reach the page before the test reads it.
    settle(container.get());
  }
  // The message on the error row, or nullopt while the row is hidden. Visibility is asked relative
  // to the page because the page itself is never shown, and a plain isVisible() would then be
  // false.
  std::optional<QString> error() const {
    return screen->errorRow()->isVisibleTo(screen.get()) ? std::optional(screen->errorRow()->message())
                                                         : std::nullopt;
  }

  QJsonValue details = QJsonObject{{"clientName", "Claude"}, {"redirectUri", "https://ai.example/cb"}};
  // The address already holds a state, so the merge has something to replace with s2.
  QJsonValue answer =
      QJsonObject{{"redirectUri", "https://ai.example/cb?a=1&state=old"}, {"state", "s2"}, {"code", "c9"}};
  std::exception_ptr answerFailure;
  bool opens = true;
  QStringList calls;
  QStringList opened;
  // Declared before the page so that, when the fixture is destroyed, the page goes first and the
  // container it was built on goes after it.
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<McpConnectScreen> screen;
};

// Without a request id the page settles on its error by itself: the empty call list shows that not
// even the details were asked for.
TEST_F(McpConnectTest, WithoutARequestNothingIsCalled) {
  open(std::nullopt);
  EXPECT_EQ(screen->headline()->text(), QStringLiteral("Review access"));
  EXPECT_EQ(error(), QStringLiteral("This connection request is missing or expired."));
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_FALSE(screen->allowButton()->isVisibleTo(screen.get()));
}

// The two addresses come from different replies. The host in the destination line is from details,
// and the address opened is from answer: a=1 stays, state=old becomes s2 and code=c9 is added at
// the end.
TEST_F(McpConnectTest, AllowingHandsTheCodeToTheMergedAddressAndShowsTheDestination) {
  open();
  EXPECT_EQ(screen->destinationLine()->text(), QStringLiteral("Your answer goes to ai.example."));
  screen->allowButton()->click();
  settle(container.get());
  EXPECT_EQ(opened, QStringList{"https://ai.example/cb?a=1&state=s2&code=c9"});
  EXPECT_EQ(screen->headline()->text(), QStringLiteral("Connection approved"));
  EXPECT_EQ(error(), std::nullopt);
}

// Whether the reply lacks a code, names a file address or fails altogether, nothing may be opened,
// and the Allow button has to stay visible and enabled for another try.
TEST_F(McpConnectTest, AnswersThatCannotBeHandedOver) {
  struct Case {
    const char* name;
    QJsonValue answer;
    std::exception_ptr failure;
    QString message;
  };
  const Case cases[] = {
      {"no code", QJsonObject{{"redirectUri", "https://ai.example/cb"}, {"state", "s"}}, nullptr,
       "Could not complete the connection. Try again."},
      {"an address that would launch a program",
       QJsonObject{{"redirectUri", "file:///tmp/x"}, {"state", "s"}, {"code", "c"}}, nullptr,
       "Could not complete the connection. Try again."},
      {"expired", QJsonValue(),
       std::make_exception_ptr(WindowsFunctionsException("failed-precondition", "gone")),
       "This connection request has expired."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.answer;
    answerFailure = c.failure;
    // The fixture is shared by all rows, so the record is emptied for each one.
    opened.clear();
    open();
    screen->allowButton()->click();
    settle(container.get());
    EXPECT_EQ(error(), c.message);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(screen->allowButton()->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->allowButton()->isEnabled());
  }
}

// The details hold a number as the name and no address at all, so this covers both fallbacks: the
// stock client name and a hidden destination line.
TEST_F(McpConnectTest, ANameThatIsNotATextReadsAnAiClient) {
  details = QJsonObject{{"clientName", 7}};
  open();
  EXPECT_TRUE(screen->screenState().clientName == QStringLiteral("An AI client"));
  EXPECT_FALSE(screen->destinationLine()->isVisibleTo(screen.get()));
}

}  // namespace
}  // namespace larkspan::testing
