/*
 * Kills a helper process at a named step of the outbox's work and checks that no operation is
 * lost, reordered or applied twice. A first run enqueues, a second delivers until it dies, and a
 * last run delivers what is left. The runs hand their state on through the files in one temporary
 * directory, the outbox and the backend's record, and the test reads both between the runs.
 */
#include "features/chat/data/outbox_database.h"
#include "features/chat/data/sqlite_statement.h"
#include "tests/support/task_support.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace larkspan {
namespace {

using namespace testing;

struct HelperExit {
  QProcess::ExitStatus status;
  int code;
};

// Blocks for up to 60 seconds, so that the caller reads the SQLite files after the run and not
// during it. Forwarded channels put the helper's output into the test's own log.
HelperExit helper(const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(QStringLiteral(OUTBOX_CRASH_HELPER), args);
  process.waitForFinished(60'000);
  return {process.exitStatus(), process.exitCode()};
}

// Operation ids the backend applied, in order, with their circle.
std::vector<std::pair<QString, QString>> applied(const QString& dir) {
  std::vector<std::pair<QString, QString>> result;
  // Opening a missing file would create an empty one, and the query would then find no table. No
  // file means that nothing was applied yet.
  if (!QFile::exists(dir + "/backend.sqlite"))
    return result;
  sqlite3* db = nullptr;
  sqlite3_open(QFile::encodeName(dir + "/backend.sqlite").constData(), &db);
  {
    // The inner scope ends the statement before the close: sqlite3_close answers SQLITE_BUSY while
    // a prepared statement remains.
    SqliteStatement rows(db, "SELECT circle_id, operation_id FROM applied ORDER BY position");
    while (rows.step())
      result.emplace_back(rows.text(0), rows.text(1));
  }
  sqlite3_close(db);
  return result;
}

QStringList outboxIds(const QString& dir) {
  OutboxDatabase store(openOutboxConnection(dir + "/outbox.sqlite"), readyProtection());
  QStringList ids;
  for (const PendingChatOperation& row : run(store.read(kProject, kUid)))
    ids << row.operation.operationId;
  return ids;
}

// Compared as whole lists at the end, so a swapped or repeated operation fails the test as surely
// as a lost one.
const QStringList kCircle1 = {id("p"), id("m"), id("a"), id("e")};
const QStringList kCircle2 = {id("x"), id("y")};

class OutboxCrashTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OutboxCrashTest, EveryWriteLandsOnceInOrderAfterAKill) {
  const QString step = QString::fromLatin1(GetParam());
  QTemporaryDir dir;
  // This step dies in the enqueueing run itself. The others need a complete enqueue first and die
  // in the delivering run.
  const bool atEnqueue = step == QLatin1String("after-enqueue");
  HelperExit first = helper({"enqueue", dir.path(), atEnqueue ? step : QString()});
  if (atEnqueue) {
    EXPECT_EQ(first.status, QProcess::CrashExit);
  } else {
    ASSERT_EQ(first.status, QProcess::NormalExit);
    ASSERT_EQ(first.code, 0);
    const HelperExit crashed = helper({"deliver", dir.path(), step, "0"});
    EXPECT_EQ(crashed.status, QProcess::CrashExit) << "the step was never reached";
  }
  // Nothing is shown as sent that was not: every operation gone from the outbox is in the backend.
  QStringList landed;
  for (const auto& [circle, op] : applied(dir.path()))
    landed << op;
  const QStringList waiting = outboxIds(dir.path());
  // Being in both places is allowed here: a kill between the backend's commit and the
  // acknowledgement leaves the row waiting although it has landed.
  for (const QString& op : kCircle1 + kCircle2)
    EXPECT_TRUE(waiting.contains(op) || landed.contains(op))
        << qPrintable(op) << " was lost at " << GetParam();

  // The next run (a minute later, past the killed run's leases) delivers the rest.
  const HelperExit recovered = helper({"deliver", dir.path(), "none", "60"});
  ASSERT_EQ(recovered.status, QProcess::NormalExit);
  ASSERT_EQ(recovered.code, 0) << "rows stranded or failed after " << GetParam();
  EXPECT_TRUE(outboxIds(dir.path()).isEmpty());
  std::map<QString, QStringList> byCircle;
  for (const auto& [circle, op] : applied(dir.path()))
    byCircle[circle] << op;
  EXPECT_EQ(byCircle["c1"], kCircle1) << GetParam();
  EXPECT_EQ(byCircle["c2"], kCircle2) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Steps, OutboxCrashTest,
                         ::testing::Values("after-enqueue", "after-claim", "after-key", "in-transaction",
                                           "after-commit", "mid-upload"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "after-claim" becomes "afterclaim".
                           QString name = QString::fromLatin1(info.param);
                           return name.remove('-').toStdString();
                         });

}  // namespace
}  // namespace larkspan
