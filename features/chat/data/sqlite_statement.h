#pragma once

#include "platform/base/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace larkspan {

// A statement of the outbox database that failed, or a file that cannot be opened.
class OutboxDatabaseError : public base::Failure {
 public:
  using base::Failure::Failure;
};

// One prepared statement. The SQL is always a constant of the code; every value travels as a bound
// parameter, so no outside text ever becomes SQL. Worker thread of the connection only.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  SqliteStatement& bind(int index, const QString& text);
  SqliteStatement& bind(int index, qint64 value);
  SqliteStatement& bind(int index, const QByteArray& blob);
  SqliteStatement& bind(int index, const std::optional<QString>& text);
  SqliteStatement& bind(int index, const std::optional<qint64>& value);

  // True while a row is available; false when done.
  bool step();
  // Runs a statement that gives no rows.
  void run();

  bool isNull(int column) const;
  QString text(int column) const;
  qint64 integer(int column) const;
  QByteArray blob(int column) const;
  std::optional<QString> optionalText(int column) const;
  std::optional<qint64> optionalInteger(int column) const;

 private:
  [[noreturn]] void fail(const char* what) const;

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A write transaction (BEGIN IMMEDIATE): rolled back unless commit() ran.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(sqlite3* db);
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  ~SqliteTransaction();

  void commit();

 private:
  sqlite3* db_;
  bool done_ = false;
};

// Runs constant SQL without parameters (schema, pragmas).
void sqliteExecute(sqlite3* db, const char* sql);

}  // namespace larkspan
