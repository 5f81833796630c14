// The runner as a person or a second start sees it: a process with a data folder, a window and an exit code.
#include <gtest/gtest.h>

#include "host/host_config.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

class RunnerProcessTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary and runtime folders, so its lock file and socket meet no other test's
  // instance (nor a developer's running program).
  QTemporaryDir temp;
  QTemporaryDir runtime;  // mode 0700, as a runtime folder must be
  QString log = temp.filePath("module.log");

  QString program(const QString& sandbox) const {
    return qEnvironmentVariable("LARKSPAN_TEST_SANDBOXES") + "/" + sandbox + "/larkspan";
  }

  QProcessEnvironment environment(const QString& action, const QString& logFile) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", temp.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("LARKSPAN_TEST_LOG", logFile);
    env.insert("LARKSPAN_TEST_ACTION", action);
    return env;
  }

  // `command` runs the program (its first word is run, the rest are its arguments).
  static std::unique_ptr<QProcess> launch(QStringList command, const QProcessEnvironment& env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    const QString first = command.takeFirst();
    process->start(first, command);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  std::unique_ptr<QProcess> start(const QString& sandbox, const QStringList& arguments,
                                  const QString& action = {}) const {
    return launch(QStringList{program(sandbox)} + arguments, environment(action, log));
  }

  static QStringList logLines(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  QStringList logLines() const { return logLines(log); }

  // Waits, with a bound, until the module has written `line`.
  static bool waitForLine(const QString& file, const QString& line, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      if (logLines(file).contains(line))
        return true;
      QThread::msleep(20);
    }
    return false;
  }
  bool waitForLine(const QString& line, int timeoutMs = 10000) const {
    return waitForLine(log, line, timeoutMs);
  }

  static int finish(QProcess& process, int timeoutMs = 10000) {
    if (!process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  }

  static void stop(QProcess& process) {
    process.terminate();
    finish(process);
  }
};

TEST_F(RunnerProcessTest, ModuleGetsExactlyTheArgumentsAndAHiddenTitledWindowAndClosingExitsZero) {
  auto runner = start("recording", {"--minimized", "x"}, "close");
  EXPECT_EQ(finish(*runner), 0);
  const QStringList lines = logLines();
  EXPECT_TRUE(lines.contains(R"(args ["--minimized","x"])")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("visible 0"));
  EXPECT_TRUE(lines.contains("title Larkspan"));
  EXPECT_FALSE(lines.contains("shown"));
}

TEST_F(RunnerProcessTest, SecondStartRaisesTheHiddenFirstAndExitsZeroWithoutPassingItsArguments) {
  auto first = start("recording", {"first"});
  ASSERT_TRUE(waitForLine("started"));
  EXPECT_FALSE(logLines().contains("shown"));

  for (const QStringList& arguments : {QStringList{}, QStringList{"--minimized"}}) {
    auto second = start("recording", arguments);
    EXPECT_EQ(finish(*second), 0);
  }
  EXPECT_TRUE(waitForLine("shown"));
  // Only the first start's module ever ran.
  EXPECT_EQ(logLines().filter("args ").size(), 1);
  EXPECT_TRUE(logLines().contains(R"(args ["first"])"));

  stop(*first);
}

TEST_F(RunnerProcessTest, ShownWindowIsRaisedAgainBySecondStart) {
  auto first = start("recording", {}, "show");
  ASSERT_TRUE(waitForLine("shown"));
  auto second = start("recording", {"--minimized"});
  EXPECT_EQ(finish(*second), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  stop(*first);
}

TEST_F(RunnerProcessTest, ViewThatCannotBeCreatedExitsOneWithTheReason) {
  struct Case {
    const char* sandbox;
    const char* reason;
  };
  for (const Case& c :
       {Case{"empty", "cannot load the application module"}, Case{"entryless", "has no entry point"}}) {
    SCOPED_TRACE(c.sandbox);
    auto runner = start(c.sandbox, {});
    EXPECT_EQ(finish(*runner), 1);
    EXPECT_TRUE(runner->readAllStandardError().contains(c.reason));
  }
}

// The guard ends with the process: a killed instance leaves nothing that keeps the next start from running.
TEST_F(RunnerProcessTest, KilledInstanceDoesNotKeepTheNextStartFromRunning) {
  auto first = start("recording", {"first"});
  ASSERT_TRUE(waitForLine("started"));
  first->kill();
  first->waitForFinished();

  auto next = start("recording", {"next"});
  EXPECT_TRUE(waitForLine(R"(args ["next"])"));
  EXPECT_EQ(next->state(), QProcess::Running);
  // And it is the instance now: a later start raises it.
  auto later = start("recording", {});
  EXPECT_EQ(finish(*later), 0);
  EXPECT_TRUE(waitForLine("shown"));
  stop(*next);
}

// Users are told apart by their runtime folders: the same temporary folder, two runtime folders, two
// instances.
TEST_F(RunnerProcessTest, InstancesOfTwoRuntimeFoldersDoNotMeet) {
  auto first = start("recording", {"first"});
  ASSERT_TRUE(waitForLine("started"));

  QTemporaryDir otherRuntime;
  const QString otherLog = temp.filePath("other.log");
  QProcessEnvironment env = environment({}, otherLog);
  env.insert("XDG_RUNTIME_DIR", otherRuntime.path());
  auto other = launch({program("recording"), "other"}, env);
  ASSERT_TRUE(waitForLine(otherLog, "started")) << "the other user's start did not run its own instance";
  EXPECT_EQ(other->state(), QProcess::Running);

  // A second start of the other user raises the other user's window, not the first's.
  auto again = launch({program("recording")}, env);
  EXPECT_EQ(finish(*again), 0);
  EXPECT_TRUE(waitForLine(otherLog, "shown"));
  EXPECT_FALSE(logLines().contains("shown"));

  stop(*other);
  stop(*first);
}

// Without XDG_RUNTIME_DIR the guard lives in a folder of the user's own with mode 0700, never in the shared
// temporary folder itself.
TEST_F(RunnerProcessTest, WithoutRuntimeVariableTheGuardIsInAPrivateFolder) {
  QProcessEnvironment env = environment({}, log);
  env.remove("XDG_RUNTIME_DIR");
  auto runner = launch({program("recording")}, env);
  ASSERT_TRUE(waitForLine("started"));

  const QString folder = temp.filePath("runtime-" + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  const QString name = QStringLiteral(LARKSPAN_APP_ID ".single");
  EXPECT_TRUE(QFileInfo::exists(folder + "/" + name));
  EXPECT_TRUE(QFileInfo::exists(folder + "/" + name + ".lock"));
  EXPECT_TRUE(QDir(temp.path()).entryList({"*.single*"}).isEmpty());
  stop(*runner);
}

// A runtime folder that others may enter, or that another user owns, is not used: the start runs (its guard
// in a private folder of its own, or none) rather than exiting quietly in favour of whatever answers there.
TEST_F(RunnerProcessTest, UnsafeRuntimeFolderIsNotUsed) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // applied only as root
  };
  const uid_t me = geteuid();
  for (const Case& c : {Case{"open to everyone", 0777, me}, Case{"owned by another user", 0700, 65534}}) {
    SCOPED_TRACE(c.what);
    if (c.owner != me && me != 0)
      continue;
    QTemporaryDir planted;
    ASSERT_EQ(chmod(QFile::encodeName(planted.path()).constData(), c.mode), 0);
    if (c.owner != me) {
      ASSERT_EQ(chown(QFile::encodeName(planted.path()).constData(), c.owner, 0), 0);
    }
    const QString plantedLog = temp.filePath(QString("planted-%1.log").arg(c.mode));
    QProcessEnvironment env = environment({}, plantedLog);
    env.insert("XDG_RUNTIME_DIR", planted.path());
    env.insert("TMPDIR", planted.path());  // the fallback folder would be inside it, and is refused alike
    auto runner = launch({program("recording")}, env);
    EXPECT_TRUE(waitForLine(plantedLog, "started"));
    EXPECT_FALSE(QFileInfo::exists(planted.filePath(LARKSPAN_APP_ID ".single.lock")));
    stop(*runner);
    if (c.owner != me)
      chown(QFile::encodeName(planted.path()).constData(), me, 0);
  }
}

// A real second user on this machine, made for the test (root only): both users start with no runtime
// variable and one shared temporary folder, as on a machine without a login manager.
class SecondUser {
 public:
  SecondUser() : name_(QString("lkspn%1").arg(getpid())) {
    if (QProcess::execute("useradd", {"--system", "--no-create-home", "--user-group", "--shell",
                                      "/usr/sbin/nologin", name_}) != 0)
      return;
    if (const passwd* entry = getpwnam(name_.toLocal8Bit().constData())) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~SecondUser() {
    if (uid_)
      QProcess::execute("userdel", {name_});
  }
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;

  bool exists() const { return uid_ != 0; }
  uid_t uid() const { return uid_; }
  // The command that runs `program` as this user.
  QStringList run(const QString& program) const {
    return {
        "setpriv", QString("--reuid=%1").arg(uid_), QString("--regid=%1").arg(gid_), "--clear-groups", "--",
        program};
  }

 private:
  QString name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(RunnerProcessTest, TwoRealUsersRunTheirOwnInstances) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make a second user";
  SecondUser user;  // outlives the processes below
  if (!user.exists())
    GTEST_SKIP() << "useradd is not available";
  // The shared temporary folder, as /tmp is: everyone may make files, nobody may remove another's.
  ASSERT_EQ(chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);

  QProcessEnvironment env = environment({}, log);
  env.remove("XDG_RUNTIME_DIR");
  auto mine = launch({program("recording"), "root"}, env);
  ASSERT_TRUE(waitForLine("started"));

  const QString theirLog = temp.filePath("second-user.log");
  QProcessEnvironment theirs = environment({}, theirLog);
  theirs.remove("XDG_RUNTIME_DIR");
  theirs.insert("HOME", temp.path());
  auto their = launch(user.run(program("recording")) + QStringList{"second"}, theirs);
  ASSERT_TRUE(waitForLine(theirLog, "started")) << "the second user's start did not run its own instance";
  EXPECT_EQ(their->state(), QProcess::Running);
  EXPECT_TRUE(logLines(theirLog).contains(R"(args ["second"])"));

  // Each user's later start raises that user's own window.
  auto again = launch(user.run(program("recording")), theirs);
  EXPECT_EQ(finish(*again), 0);
  EXPECT_TRUE(waitForLine(theirLog, "shown"));
  EXPECT_FALSE(logLines().contains("shown"));
  auto mineAgain = launch({program("recording")}, env);
  EXPECT_EQ(finish(*mineAgain), 0);
  EXPECT_TRUE(waitForLine("shown"));

  stop(*their);
  stop(*mine);
}

}  // namespace
