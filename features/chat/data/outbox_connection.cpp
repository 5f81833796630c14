/*
 * Runs database work on one background thread: jobs are queued under a mutex, and the thread takes
 * them out in order. The connection is created when a job first asks for it and is then reused.
 * Destruction sets a stop flag, but the thread empties the queue before it closes the file.
 */
#include "features/chat/data/outbox_connection.h"

#include "features/chat/data/sqlite_statement.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace larkspan {

// The thread starts here and uses the other members at once, so thread_ must stay the last one
// declared.
OutboxConnection::OutboxConnection(QString path, std::function<void(sqlite3*)> prepare)
    : path_(std::move(path)), prepare_(std::move(prepare)), thread_([this] { loop(); }) {}

OutboxConnection::~OutboxConnection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void OutboxConnection::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void OutboxConnection::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so post does not wait for a slow statement.
    job();
  }
  if (db_)
    sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3* OutboxConnection::open() {
  if (db_)
    return db_;
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QDir().mkpath(folder))
    throw OutboxDatabaseError(QStringLiteral("The outbox folder %1 cannot be created.").arg(folder));
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, flags, nullptr) != SQLITE_OK) {
    const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close_v2(db);
    throw OutboxDatabaseError(QStringLiteral("The outbox file cannot be opened: %1").arg(reason));
  }
  try {
    sqlite3_busy_timeout(db, 5000);
    prepare_(db);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  // Set only after prepare_ has succeeded; otherwise a later job would reuse a connection without
  // its schema.
  db_ = db;
  return db_;
}

}  // namespace larkspan
