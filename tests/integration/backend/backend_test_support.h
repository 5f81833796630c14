#pragma once

// The shared fixture of the backend's own tests: a wiped backend before every test, and bounded waits.

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"

namespace larkspan::testing {

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.valid())
        << "LARKSPAN_BACKEND_CONFIG names no readable configuration; run under ctest";
    ASSERT_TRUE(run(backend.wipe())) << "could not wipe the local backend";
  }

  template <typename T>
  static T run(QCoro::Task<T>&& task) {
    return testing::run(std::move(task));
  }

  // Asks again every 200 ms until the condition holds or the time is up; for effects of other processes
  // (triggers), which no clock of ours controls.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
      if (deadline.hasExpired())
        return false;
      QEventLoop loop;
      QTimer::singleShot(200, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return true;
  }

  LocalBackend backend;
};

}  // namespace larkspan::testing
