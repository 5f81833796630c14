/*
 * Drives the Qt event loop by hand while a test waits, and builds an app from fixed options that a
 * test can override.
 */
#include "tests/unit/firebase/support/fb_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace larkspan::testing {

void spinEventLoop(int rounds) {
  for (int i = 0; i < rounds; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    // Checked after the condition, so one that already holds succeeds even with a zero limit.
    if (deadline.hasExpired())
      return false;
    QEventLoop loop;
    // Wakes the nested loop after 5 ms; without it, exec() might not return and neither the
    // condition nor the deadline would be looked at again.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

fb::AppOptions testOptions() {
  return fb::AppOptions{
      .apiKey = QStringLiteral("test-api-key"),
      .appId = QStringLiteral("1:1:web:1"),
      .messagingSenderId = QStringLiteral("1"),
      .projectId = QStringLiteral("demo-test"),
      .authDomain = QStringLiteral("demo-test.firebaseapp.com"),
      .storageBucket = QStringLiteral("demo-test.appspot.com"),
  };
}

std::shared_ptr<fb::App> testApp(fb::ServiceEndpoints endpoints, fb::AppOptions options) {
  return std::make_shared<fb::App>(fb::kDefaultAppName, std::move(options), std::move(endpoints));
}

}  // namespace larkspan::testing
