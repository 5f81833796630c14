#pragma once

#include "platform/router/router.h"
#include "platform/router/shell_context.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << "{" << ('"' + list.join(QStringLiteral("\", \"")) + '"').toStdString() << "}";
}

namespace router::testing {

// A page with some state of its own (the text of its field), named after its location.
class Page : public QWidget {
  Q_OBJECT

 public:
  explicit Page(const RouteState& state);

  QLineEdit* field;
  RouteState state;
};

// A small table of the shape the app uses:
//   "/"                         redirects to "/circles"
//   "/sign-in", "/settings" with "profile"
//   home: stateful shell, branches circles (0), events (1), people (2)
//     "/circles" with "new", "archived", ":circleId" (redirects to its chat), ":circleId/details",
//       circle: shell keyed by circleId, no-transition: ":circleId/chat", ":circleId/gallery" with
//         ":mediaId" on the root navigator,
//       ":circleId/call/:callId" on the root navigator
//     "/events" with ":eventId"
//     "/people" with "invite", ":uid"
// The log gets "+location" when a page is built, "-location" when it is destroyed, and the shells'
// "home <index> <location>" and "circle <location>" when they are told what they show.
class RouterTest : public ::testing::Test {
 protected:
  ~RouterTest() override;

  std::vector<RouteNode> routes();
  ScreenBuilder page();
  void start(const QString& initialLocation = QStringLiteral("/"));
  QStringList takeLog();
  // Runs the deletions the router left to the event loop.
  static void flush();
  Page* shown() const { return qobject_cast<Page*>(router->currentPage()); }
  NavigationShell* home() const { return homeShell; }

  QStringList log;
  TopRedirect gate;
  std::shared_ptr<ChangeNotifier> refreshSource = std::make_shared<ChangeNotifier>();
  ScreenBuilder onSignIn;  // replaces the sign-in page's builder when set
  QPointer<NavigationShell> homeShell;
  std::unique_ptr<Router> router;
};

}  // namespace router::testing
