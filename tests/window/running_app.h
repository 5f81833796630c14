#pragma once

// The application module started as the host starts it (bootstrap with the Qt window and notification-area
// plugins) in a real top-level window, with provider overrides in place of the backend's answers.
#include "app/app.h"
#include "app/bootstrap.h"
#include "platform/firebase/app/app.h"
#include "platform/plugins/qt_window_manager.h"
#include "platform/plugins/recording_notification_area.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "platform/router/router.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan::testing {

class RunningApp {
 public:
  // `prepare` runs on the app registry before start-up, to make it fail or to point it elsewhere. A program
  // started again with the same `sessionStorage` finds the session the last one kept.
  RunningApp(std::vector<state::Override> overrides, std::function<void(fb::AppRegistry&)> prepare = {},
             std::shared_ptr<plugins::SecureKeyStorage> sessionStorage = {}) {
    window_.move(0, 0);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (prepare)
      prepare(apps_);
    started_ = bootstrap(StartupHost{
        .arguments = {},
        .window = &windowManager_,
        .notificationArea = &tray_,
        .apps = &apps_,
        .sessionStorage =
            sessionStorage ? std::move(sessionStorage) : std::make_shared<plugins::MemorySecureKeyStorage>(),
        .setRootView = [layout](QWidget* root) { layout->addWidget(root); },
        .exit = [this](int code) { exitCode_ = code; },
        .overrides = std::move(overrides),
    });
  }

  // Waits for start-up and the window, gives the window `size` when one is given (the desktop window's start
  // sized it) and the X input focus.
  ::testing::AssertionResult started(QSize size = {}) {
    if (!QTest::qWaitFor([&] { return started_.isReady(); }, 5000))
      return ::testing::AssertionFailure() << "start-up did not finish";
    if (!QTest::qWaitForWindowExposed(&window_))
      return ::testing::AssertionFailure() << "the window was not shown";
    if (size.isValid())
      window_.resize(size);
    window_.activateWindow();
    if (!QTest::qWaitForWindowActive(&window_))
      return ::testing::AssertionFailure() << "the window did not become active";
    return ::testing::AssertionSuccess();
  }

  // The root view; null before start-up ends and when it failed.
  LarkspanApp* app() { return window_.findChild<LarkspanApp*>(); }
  router::Router& router() { return *app()->router(); }
  QWidget& window() { return window_; }
  std::optional<int> exitCode() const { return exitCode_; }

  // Waits until the router is at `location`.
  ::testing::AssertionResult at(const QString& location) {
    if (app() == nullptr)
      return ::testing::AssertionFailure() << "no root view";
    if (!QTest::qWaitFor([&] { return router().location() == location; }, 3000))
      return ::testing::AssertionFailure()
             << "at " << router().location().toStdString() << ", expected " << location.toStdString();
    return ::testing::AssertionSuccess();
  }

  // Waits until the router shows a page of type `Page` at a location starting with `pathPrefix`.
  template <class Page>
  Page* waitForPage(const QString& pathPrefix, int ms = 20000) {
    Page* page = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
          page = app() ? qobject_cast<Page*>(router().currentPage()) : nullptr;
          return page && router().location().startsWith(pathPrefix) && page->isVisible();
        },
        ms);
    EXPECT_TRUE(found) << "at " << (app() ? router().location().toStdString() : std::string("start-up"))
                       << ", expected " << pathPrefix.toStdString();
    return found ? page : nullptr;
  }

  void go(const QString& location) {
    router().go(location);
    QTest::qWait(100);
  }

 private:
  QWidget window_;
  plugins::QtWindowManager windowManager_{&window_};
  plugins::RecordingNotificationArea tray_;
  fb::AppRegistry apps_;
  std::optional<int> exitCode_;
  QCoro::Task<void> started_;
};

}  // namespace larkspan::testing
