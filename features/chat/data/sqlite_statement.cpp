/*
 * Wraps SQLite's calls so that a failed prepare, bind or step surfaces as an OutboxDatabaseError.
 * A statement is prepared on construction, bound through chained bind() calls with indexes from 1,
 * then stepped; its columns, counted from 0, are read while step() has answered true.
 * SqliteTransaction brackets several statements, and an exception before commit() undoes them.
 */
#include "features/chat/data/sqlite_statement.h"

#include <sqlite3.h>

namespace larkspan {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) != SQLITE_OK)
    fail("prepare");
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

void SqliteStatement::fail(const char* what) const {
  throw OutboxDatabaseError(QStringLiteral("The outbox database failed (%1): %2")
                                .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db_))));
}

SqliteStatement& SqliteStatement::bind(int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this call returns.
  if (sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
    fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QByteArray& blob) {
  // A zero-length blob must still be a blob, not null.
  if (sqlite3_bind_blob64(statement_, index, blob.isEmpty() ? "" : blob.constData(),
                          static_cast<sqlite3_uint64>(blob.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<QString>& text) {
  if (text)
    return bind(index, *text);
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
    fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<qint64>& value) {
  if (value)
    return bind(index, *value);
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
    fail("bind");
  return *this;
}

bool SqliteStatement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW)
    return true;
  if (result == SQLITE_DONE)
    return false;
  fail("step");
}

void SqliteStatement::run() {
  while (step()) {
  }
}

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const {
  // Has to come before sqlite3_column_bytes: it may convert the value to UTF-8, and the size must
  // count the converted bytes.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return QString::fromUtf8(data, sqlite3_column_bytes(statement_, column));
}

qint64 SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

QByteArray SqliteStatement::blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  // Null and a zero-length blob both arrive as a null pointer with size 0; isNull() tells them
  // apart.
  return QByteArray(data, sqlite3_column_bytes(statement_, column));
}

std::optional<QString> SqliteStatement::optionalText(int column) const {
  return isNull(column) ? std::nullopt : std::optional<QString>(text(column));
}

std::optional<qint64> SqliteStatement::optionalInteger(int column) const {
  return isNull(column) ? std::nullopt : std::optional<qint64>(integer(column));
}

SqliteTransaction::SqliteTransaction(sqlite3* db) : db_(db) {
  // Takes the write lock at once, so a competing writer is met here and not halfway through the
  // work.
  sqliteExecute(db_, "BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  // Not sqliteExecute, which throws: this may run while another exception unwinds the stack.
  if (!done_)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
  sqliteExecute(db_, "COMMIT");
  // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
  done_ = true;
}

void sqliteExecute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the free below, as SQLite allocated the message.
    const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    throw OutboxDatabaseError(QStringLiteral("The outbox database failed: %1").arg(text));
  }
}

}  // namespace larkspan
