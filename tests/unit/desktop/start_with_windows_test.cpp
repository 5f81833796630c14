// The Windows start-up entry's "reg" runs, against a scripted runner: which runs, with which arguments, and
// what their exit codes and output mean.
#include "core/desktop/start_with_windows.h"
#include "desktop_test_support.h"
#include "platform/plugins/scripted_process_runner.h"

#include <gtest/gtest.h>

#include <optional>

namespace larkspan {
namespace {

// Drives StartWithWindows through queued exit codes and output, then compares the recorded
// argument lists with the whole expected sequence, so both the choice of runs and their order are
// fixed. Two registry keys matter: the Run key holds the command, and the approval key may hold a
// mark that keeps the entry off although the command is there. Turning the setting on therefore
// has to deal with both keys, while turning it off concerns the Run key alone. Answers must be
// queued in the order in which the runs happen.
const QString kRun = StartWithWindows::kRunKey;
const QString kApproved = StartWithWindows::kApprovedKey;
const QString kProgram = R"(C:\Program Files\Larkspan\larkspan.exe)";
const QString kReg = R"(C:\Windows\System32\reg.exe)";

// The data goes into the REG_BINARY column exactly as given, so a case can pass lower-case digits
// or too few of them. The key line and the CRLF line ends around it make the parser find the value
// inside fuller output.
QByteArray approvalOutput(const char* data) {
  return QByteArray(
             "\r\nHKEY_CURRENT_"
             "USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run\r\n"
             "    Larkspan    REG_BINARY    ") +
         data + "\r\n\r\n";
}

// The runner is declared before the entry because members are initialised in that order and the
// entry takes the runner. Tests with a case table build a new fixture for each case, so no answers
// or recorded runs carry over.
struct RegFixture {
  std::shared_ptr<plugins::ScriptedProcessRunner> runner = std::make_shared<plugins::ScriptedProcessRunner>();
  StartWithWindows entry{runner, kProgram, kReg};
};

QStringList query(const QString& key) {
  return {"query", key, "/v", "Larkspan"};
}
QStringList remove(const QString& key) {
  return {"delete", key, "/v", "Larkspan", "/f"};
}
// The data argument holds its own quotes because the program path contains a space. The final /f
// lets reg overwrite an existing value without asking, as a prompt would leave the run waiting for
// input.
QStringList add() {
  return {"add", kRun, "/v", "Larkspan", "/t", "REG_SZ", "/d", "\"" + kProgram + "\" --minimized", "/f"};
}

TEST(StartWithWindows, CommandIsTheQuotedProgramAndMinimized) {
  RegFixture f;
  EXPECT_EQ(f.entry.command(), R"("C:\Program Files\Larkspan\larkspan.exe" --minimized)");
}

// The first byte alone decides, and the expected answers follow its lowest bit: 03, 0b and FF are
// odd and mean disabled, 02 is even and does not. The second case ends in the odd byte 89 to show
// that later bytes do not count. Output without a usable REG_BINARY value reads as not disabled.
TEST(StartWithWindows, ApprovalData) {
  struct Case {
    QByteArray output;
    bool disabled;
  };
  const Case cases[] = {
      {approvalOutput("030000000000000000000000"), true},
      {approvalOutput("02000000ABCDEF0123456789"), false},
      {approvalOutput("0b"), true},
      {approvalOutput("FF"), true},
      {approvalOutput("3"), false},  // fewer than two digits
      {"    Larkspan    REG_SZ    03", false},
      {"", false},
      {"REG_BINARY 02\nREG_BINARY 03", false},  // the first match decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.toStdString());
    EXPECT_EQ(StartWithWindows::approvalSaysDisabled(QString::fromLatin1(c.output)), c.disabled);
  }
}

TEST(StartWithWindows, IsEnabled) {
  struct Case {
    const char* name;
    int runExit;
    std::optional<int> approvedExit;  // the second run, when there is one
    QByteArray approvedOutput;
    bool enabled;
  };
  const Case cases[] = {
      {"no Run value", 1, std::nullopt, {}, false},
      {"Run value, approval absent", 0, 1, {}, true},
      {"Run value, approval 02", 0, 0, approvalOutput("020000000000000000000000"), true},
      {"Run value, approval 03 (turned off in Windows)", 0, 0, approvalOutput("030000000000000000000000"),
       false},
      {"Run value, approval output unreadable", 0, 0, "garbage", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegFixture f;
    f.runner->answer(c.runExit);
    // A missing Run value settles the answer after one run, so no second answer is queued and no
    // approval query is expected.
    if (c.approvedExit)
      f.runner->answer(*c.approvedExit, c.approvedOutput);
    EXPECT_EQ(testing::finished(f.entry.isEnabled()), c.enabled);
    QList<QStringList> expected{query(kRun)};
    if (c.approvedExit)
      expected.append(query(kApproved));
    EXPECT_EQ(f.runner->argumentLists(), expected);
    EXPECT_EQ(f.runner->calls().front().program, kReg) << "by full path, never through a shell";
  }
}

// When reading, a reg that cannot start counts as an entry that is off. An exception here would
// come out of finished and fail the test.
TEST(StartWithWindows, IsEnabledIsFalseWhenRegCannotStart) {
  RegFixture f;
  f.runner->answerNotStarted();
  EXPECT_FALSE(testing::finished(f.entry.isEnabled()));
}

// Runs setEnabled; the failure's code, or nullopt on success.
std::optional<StartupFailure> setEnabled(StartWithWindows& entry, bool enabled) {
  try {
    testing::finished(entry.setEnabled(enabled));
    return std::nullopt;
  } catch (const StartupFailure& failure) {
    // The whole failure is handed back so that callers can compare its message and path too.
    return failure;
  }
}

TEST(StartWithWindows, SetEnabled) {
  struct Answer {
    int exit;
    QByteArray output = {};
  };
  struct Case {
    const char* name;
    bool enabled;
    // One answer for each entry in runs, in the same order.
    QList<Answer> answers;
    QList<QStringList> runs;
    const char* failure;  // null: succeeds
  };
  const QByteArray off = approvalOutput("030000000000000000000000");
  const QByteArray on = approvalOutput("020000000000000000000000");
  // Enabling writes the command first and looks at the approval mark afterwards, deleting it only
  // if it says off. When disabling, a delete that exits 1 is ambiguous, so a query follows: exit 1
  // there means the value is gone and the call succeeds, exit 0 means it is still present and the
  // call fails.
  const Case cases[] = {
      {"enable, no approval mark", true, {{0}, {1}}, {add(), query(kApproved)}, nullptr},
      {"enable, approval 02 stays", true, {{0}, {0, on}}, {add(), query(kApproved)}, nullptr},
      {"enable, approval 03 is deleted",
       true,
       {{0}, {0, off}, {0}},
       {add(), query(kApproved), remove(kApproved)},
       nullptr},
      {"enable, approval 03 cannot be deleted",
       true,
       {{0}, {0, off}, {1}},
       {add(), query(kApproved), remove(kApproved)},
       kEnableInWindowsSettings},
      {"enable, add fails", true, {{1}}, {add()}, kEntryNotSavedByWindows},
      {"disable", false, {{0}}, {remove(kRun)}, nullptr},
      {"disable an absent value", false, {{1}, {1}}, {remove(kRun), query(kRun)}, nullptr},
      {"disable, value still there", false, {{1}, {0}}, {remove(kRun), query(kRun)}, kEntryNotSavedByWindows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegFixture f;
    for (const Answer& a : c.answers)
      f.runner->answer(a.exit, a.output);
    const auto failure = setEnabled(f.entry, c.enabled);
    EXPECT_EQ(f.runner->argumentLists(), c.runs);
    if (c.failure) {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->message(), QString::fromLatin1(c.failure));
      // No file is involved in a registry entry, so the failure carries no path.
      EXPECT_TRUE(failure->path().isEmpty());
    } else {
      EXPECT_FALSE(failure.has_value()) << failure->message().toStdString();
    }
    // An answer left over would mean that an expected run was skipped.
    EXPECT_EQ(f.runner->unanswered(), 0u);
  }
}

TEST(StartWithWindows, DisablingNeverTouchesTheApprovalMark) {
  RegFixture f;
  f.runner->answer(0);
  EXPECT_FALSE(setEnabled(f.entry, false).has_value());
  for (const auto& run : f.runner->argumentLists())
    EXPECT_FALSE(run.contains(kApproved));
}

// The two answers are for the delete and for the query that follows it. A query that never ran
// proves nothing about the value, so it must not be taken for the exit code 1 that means the value
// is absent.
TEST(StartWithWindows, DisablingWhenRegCannotRunIsAFailureNotASuccess) {
  RegFixture f;
  f.runner->answerNotStarted();
  f.runner->answerNotStarted();
  const auto failure = setEnabled(f.entry, false);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code(), StartupFailure::Code::EntryNotSaved);
}

}  // namespace
}  // namespace larkspan
