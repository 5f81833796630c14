// The owed outbox purges of deleted accounts: kept in a file across restarts (a new store over the same file
// sees them), once per uid, and the next start's retry forgets each purge that succeeded and keeps the one
// that failed again.

#include "features/auth/data/file_deferred_outbox_purges.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace larkspan {
namespace {

class DeferredPurgesTest : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath(QStringLiteral("nested/larkspan_pending_purges")); }
  std::shared_ptr<FileDeferredOutboxPurges> store() const {
    return std::make_shared<FileDeferredOutboxPurges>(path());
  }
  QTemporaryDir dir;
};

TEST_F(DeferredPurgesTest, KeptAcrossStoresOncePerUidReadableOnlyByItsOwnerAndGoneWhenEmpty) {
  EXPECT_TRUE(store()->pending().isEmpty()) << "no file is an empty list";
  store()->add(QStringLiteral("u1"));
  store()->add(QStringLiteral("u2"));
  store()->add(QStringLiteral("u1"));
  store()->add(QStringLiteral("  "));
  EXPECT_EQ(store()->pending(), QStringList({"u1", "u2"}));
  EXPECT_EQ(QFileInfo(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

  store()->remove(QStringLiteral("u1"));
  store()->remove(QStringLiteral("never-added"));
  EXPECT_EQ(store()->pending(), QStringList({"u2"}));
  store()->remove(QStringLiteral("u2"));
  EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DeferredPurgesTest, TheRetryForgetsEachPurgeThatSucceededAndKeepsTheOneThatFailsAgain) {
  store()->add(QStringLiteral("gone"));
  store()->add(QStringLiteral("stuck"));
  store()->add(QStringLiteral("later"));
  QStringList asked;
  std::function<QCoro::Task<void>(QString)> purge = [&asked](QString uid) -> QCoro::Task<void> {
    asked << uid;
    if (uid == QStringLiteral("stuck"))
      throw std::runtime_error("database is locked");
    co_return;
  };
  testing::run(retryDeferredOutboxPurges(store(), purge));
  EXPECT_EQ(asked, QStringList({"gone", "stuck", "later"})) << "one failure does not stop the others";
  EXPECT_EQ(store()->pending(), QStringList({"stuck"}));

  asked.clear();
  testing::run(retryDeferredOutboxPurges(store(), purge));
  EXPECT_EQ(asked, QStringList({"stuck"}));
}

}  // namespace
}  // namespace larkspan
