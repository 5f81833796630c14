// The runner as a person or a second start sees it: a process with a data folder, a window and an exit code.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

class RunnerProcessTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, so its lock file and socket meet no other test's instance.
  QTemporaryDir temp;
  QString log = temp.filePath("module.log");

  QString program(const QString& sandbox) const {
    return qEnvironmentVariable("LARKSPAN_TEST_SANDBOXES") + "/" + sandbox + "/larkspan";
  }

  std::unique_ptr<QProcess> start(const QString& sandbox, const QStringList& arguments,
                                  const QString& action = {}) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", temp.path());
    env.insert("LARKSPAN_TEST_LOG", log);
    env.insert("LARKSPAN_TEST_ACTION", action);
    process->setProcessEnvironment(env);
    process->start(program(sandbox), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  QStringList logLines() const {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Waits, with a bound, until the module has written `line`.
  bool waitForLine(const QString& line, int timeoutMs = 10000) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      if (logLines().contains(line)) return true;
      QThread::msleep(20);
    }
    return false;
  }

  static int finish(QProcess& process, int timeoutMs = 10000) {
    if (!process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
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

  first->terminate();
  finish(*first);
}

TEST_F(RunnerProcessTest, ShownWindowIsRaisedAgainBySecondStart) {
  auto first = start("recording", {}, "show");
  ASSERT_TRUE(waitForLine("shown"));
  auto second = start("recording", {"--minimized"});
  EXPECT_EQ(finish(*second), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  first->terminate();
  finish(*first);
}

TEST_F(RunnerProcessTest, ViewThatCannotBeCreatedExitsOneWithTheReason) {
  struct Case {
    const char* sandbox;
    const char* reason;
  };
  for (const Case& c : {Case{"empty", "cannot load the application module"}, Case{"entryless", "has no entry point"}}) {
    SCOPED_TRACE(c.sandbox);
    auto runner = start(c.sandbox, {});
    EXPECT_EQ(finish(*runner), 1);
    EXPECT_TRUE(runner->readAllStandardError().contains(c.reason));
  }
}

}  // namespace
