#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

struct sqlite3;

namespace larkspan {

// The one SQLite connection of the outbox, owned by a worker thread of its own. The file is opened at the
// first statement (its folder made with its parents), prepared by `prepare` (the schema), and closed when the
// connection ends. Work runs one job at a time in the order sent, so a job's transaction is never interleaved
// with another statement; the awaiting coroutine resumes on the application's event loop afterwards. An open
// that fails fails that job and is tried again by the next one.
class OutboxConnection {
 public:
  OutboxConnection(QString path, std::function<void(sqlite3*)> prepare);
  OutboxConnection(const OutboxConnection&) = delete;
  OutboxConnection& operator=(const OutboxConnection&) = delete;
  // Finishes the jobs already sent, closes the file and joins the worker.
  ~OutboxConnection();

  const QString& path() const { return path_; }

  // Runs `work` on the worker with the open connection; its result or exception comes back to the caller.
  // Callers name the function in a local before awaiting (a lambda temporary inside a co_await expression is
  // destroyed twice by g++ 12).
  template <class R>
  QCoro::Task<R> run(std::function<R(sqlite3*)> work);

 private:
  template <class R>
  struct Call;

  void post(std::function<void()> job);
  void loop();
  sqlite3* open();  // worker thread

  QString path_;
  std::function<void(sqlite3*)> prepare_;
  sqlite3* db_ = nullptr;  // worker thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

template <class R>
struct OutboxConnection::Call {
  struct Result {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
  };
  OutboxConnection* connection;
  std::function<R(sqlite3*)> work;
  std::shared_ptr<Result> result = std::make_shared<Result>();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    connection->post([self = connection, work = std::move(work), result = result, waiter] {
      try {
        sqlite3* db = self->open();
        if constexpr (std::is_void_v<R>) {
          work(db);
          result->value = true;
        } else {
          result->value = work(db);
        }
      } catch (...) {
        result->error = std::current_exception();
      }
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    });
  }
  R await_resume() {
    if (result->error)
      std::rethrow_exception(result->error);
    if constexpr (!std::is_void_v<R>)
      return std::move(*result->value);
  }
};

template <class R>
QCoro::Task<R> OutboxConnection::run(std::function<R(sqlite3*)> work) {
  Call<R> call{this, std::move(work)};
  if constexpr (std::is_void_v<R>)
    co_await call;
  else
    co_return co_await call;
}

}  // namespace larkspan
