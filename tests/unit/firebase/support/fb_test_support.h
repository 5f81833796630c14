#pragma once

// Small helpers for the backend client's tests: a clock the test moves, awaiting a task from a test body, and
// an app whose endpoints point where the test says.

#include "platform/base/clock.h"
#include "platform/firebase/app/app.h"

#include "platform/firebase/app/exception.h"
#include "tests/support/task_support.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace larkspan::testing {

class ManualClock final : public base::Clock {
 public:
  ManualClock() : now_(QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC)) {}
  QDateTime now() const override { return now_; }
  void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

 private:
  QDateTime now_;
};

// Lets queued events run (signal resumptions of coroutines are queued).
void spinEventLoop(int rounds = 5);
// Runs the event loop until the condition holds, at most `limit`; whether it holds.
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

// The error code of a pending task's fb::Exception, or nullopt when it succeeded or failed otherwise.
template <typename T>
std::optional<QString> errorCode(const Pending<T>& pending) {
  if (!pending.error)
    return std::nullopt;
  try {
    std::rethrow_exception(pending.error);
  } catch (const fb::Exception& error) {
    return error.code();
  } catch (...) {
    return std::nullopt;
  }
}

fb::AppOptions testOptions();
std::shared_ptr<fb::App> testApp(fb::ServiceEndpoints endpoints = {}, fb::AppOptions options = testOptions());

}  // namespace larkspan::testing
