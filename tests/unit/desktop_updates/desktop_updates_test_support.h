#pragma once

#include "core/desktop/desktop_updates.h"
#include "tests/support/task_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <optional>
#include <stdexcept>

namespace larkspan::testing {

inline DesktopUpdateConfig testFeed(const QUrl& base = QUrl(QStringLiteral("https://dl.example.test"))) {
  return desktopUpdateFeed(base, QStringLiteral("larkspan-h7w2k"), QStringLiteral("Brightholm"), 13);
}

// A release of the given build on the test feed's host.
inline DesktopRelease releaseOf(int build) {
  return DesktopRelease{
      QStringLiteral("1.0.%1").arg(build), build,
      QUrl(QStringLiteral("https://dl.example.test/larkspan-h7w2k-downloads/windows/a.exe")),
      QString(64, u'a')};
}

// Runs a task that needs the event loop (real sockets) to its end, or throws after `limit`.
template <class T>
T runToEnd(QCoro::Task<T> task, int limitMs = 20000) {
  return run(std::move(task), std::chrono::milliseconds(limitMs));
}

// Holds coroutines until the test lets them go, in order.
class Gates {
 public:
  struct Awaiter {
    Gates* gates;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { gates->waiting_.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
  std::size_t waiting() const { return waiting_.size(); }
  // Resumes the oldest (or, with fromBack, the newest) waiter.
  void releaseOne(bool fromBack = false) {
    if (waiting_.empty())
      throw std::logic_error("nothing is waiting");
    std::coroutine_handle<> h;
    if (fromBack) {
      h = waiting_.back();
      waiting_.pop_back();
    } else {
      h = waiting_.front();
      waiting_.pop_front();
    }
    h.resume();
  }

 private:
  std::deque<std::coroutine_handle<>> waiting_;
};

}  // namespace larkspan::testing
