// The Windows host program as a person, a second start or the application module sees it, run under Wine on
// the fixture's private X server. The program is the test build of larkspan.exe (linked against the recording
// test engine, see windows/test_engine.cpp); the probe looks at its window from another process.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>

namespace {

// An upper limit, not a delay: the waits that use it return as soon as their condition holds.
constexpr int kStartTimeoutMs = 20000;

// The log is compared with this list as a whole, so a plugin added, dropped or moved in the host
// must be changed here too.
const QStringList kPluginOrder = {
    "document_database", "file_dialogs",  "app_attestation", "authentication",
    "backend_core",      "storage",       "webrtc_media",    "desktop_notifications",
    "audio_recording",   "display_info",  "share_sheet",     "sqlite",
    "notification_area", "url_launching", "video_playback",  "window_management",
};

// Wine shows the Unix root as drive Z:, so /tmp/a.log becomes Z:\tmp\a.log. The path is taken by
// value because replace changes it in place.
QString WindowsPath(QString path) {
  return "Z:" + path.replace('/', '\\');
}

// "state found=1 x=12 ..." -> {found: 1, x: 12, ...}
QMap<QString, QString> Fields(const QString& line) {
  QMap<QString, QString> fields;
  for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
    const qsizetype equals = word.indexOf('=');
    // Words without a name before the equals sign are skipped, which drops the leading "state".
    // The split is at the first equals sign, so a value may contain more of them.
    if (equals > 0)
      fields[word.left(equals)] = word.mid(equals + 1);
  }
  return fields;
}

// Starts Windows programs under Wine with the environment written by the setup step, and keeps the
// host processes so that they can be ended after a failure. Tests learn what happened from two
// sides: the log the engine writes inside the host, and the probe's view of the window from
// outside.
class WineHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile file(QStringLiteral(LARKSPAN_WINE_STATE) + "/env");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly))
        << "no Wine fixture: run the host_win32_wine_setup test first";
    // The fixture's values are laid over the test's own environment, so a name in both takes the
    // value from the file.
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const QByteArray& raw : file.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw);
      const qsizetype equals = line.indexOf('=');
      if (equals <= 0)
        continue;
      QString value = line.mid(equals + 1);
      // The values may be quoted as for a shell: A='b c' gives b c. The size check keeps a lone
      // quote from counting as both ends.
      if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        value = value.mid(1, value.size() - 2);
      environment_.insert(line.left(equals), value);
    }
    ASSERT_TRUE(temp_.isValid());
  }

  void TearDown() override {
    // A host a failed test left running would hold the single-instance mutex for the next test.
    for (const auto& process : started_) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
  }

  QString logPath(const QString& name) const { return temp_.filePath(name + ".log"); }

  // A host process in the sandbox, with the test engine's log `log` and `settings` for it.
  QProcess* startHost(const QStringList& arguments, const QString& log,
                      const QMap<QString, QString>& settings = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environmentWith(log, settings));
    process->setWorkingDirectory(QStringLiteral(LARKSPAN_WIN32_SANDBOX));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The program to start is Wine itself; the Windows program is its first argument and is named
    // relative to the sandbox directory set above.
    process->start(QStringLiteral(LARKSPAN_WINE_PROGRAM), QStringList{"larkspan.exe"} + arguments);
    EXPECT_TRUE(process->waitForStarted(kStartTimeoutMs));
    started_.push_back(std::move(process));
    // The list owns the process through a pointer, so this address stays valid when later starts
    // make the list grow.
    return started_.back().get();
  }

  // Waits for the process to end and gives its exit code. A timeout gives -1, after killing the
  // process, and a crash gives -2; neither can be mistaken for the 0 or 1 the tests expect.
  static int finish(QProcess& process, int timeoutMs = kStartTimeoutMs) {
    if (!process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished(5000);
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  }

  // Blocks until the host has ended, so it suits hosts that stop by themselves: a second start, a
  // failed start, or a module told to destroy its window.
  int runHost(const QStringList& arguments, const QString& log, const QMap<QString, QString>& settings = {}) {
    return finish(*startHost(arguments, log, settings));
  }

  // Runs the probe's commands and answers its lines. `log` and `settings` reach programs the probe starts.
  QStringList probe(const QStringList& commands, const QString& log = {},
                    const QMap<QString, QString>& settings = {}) {
    QProcess process;
    process.setProcessEnvironment(environmentWith(log, settings));
    process.setWorkingDirectory(QStringLiteral(LARKSPAN_WIN32_SANDBOX));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKSPAN_WINE_PROGRAM), QStringList{"probe.exe"} + commands);
    // The probe's own waits run inside this limit: two of 15000 ms each still leave half of the 60
    // seconds.
    EXPECT_EQ(finish(process, 60000), 0) << commands.join(' ').toStdString();
    return QString::fromUtf8(process.readAllStandardOutput())
        .split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
  }

  // Asks the probe afresh each time. Without output the map is empty, and its fields then read as
  // empty text, or 0 as a number.
  QMap<QString, QString> windowState() {
    const QStringList lines = probe({"state"});
    return lines.isEmpty() ? QMap<QString, QString>{} : Fields(lines.last());
  }

  // Sets the per-user theme value; nullopt removes it. `type` is the registry type.
  void setAppsUseLightTheme(std::optional<QString> value, const QString& type = "REG_DWORD") {
    const QString key = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)";
    QProcess reg;
    reg.setProcessEnvironment(environment_);
    reg.setProcessChannelMode(QProcess::MergedChannels);
    // Both branches wait for the registry tool to end, so a host started or notified afterwards
    // finds the new value.
    if (value) {
      reg.start(QStringLiteral(LARKSPAN_WINE_PROGRAM),
                {"reg", "add", key, "/v", "AppsUseLightTheme", "/t", type, "/d", *value, "/f"});
      ASSERT_EQ(finish(reg), 0) << reg.readAll().toStdString();
    } else {
      reg.start(QStringLiteral(LARKSPAN_WINE_PROGRAM),
                {"reg", "delete", key, "/v", "AppsUseLightTheme", "/f"});
      finish(reg);  // fails when there is no such value, which is what we want
    }
  }

  // Reads the whole log anew, since the host may still be adding to it. A log that does not exist
  // gives no lines, just like an empty one.
  static QStringList logLines(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Answers what follows the prefix on the matching lines, in log order. A line that is nothing
  // but the prefix gives an empty string, which keeps its place in the list.
  static QStringList linesStartingWith(const QString& log, const QString& start) {
    QStringList found;
    for (const QString& line : logLines(log)) {
      if (line.startsWith(start))
        found.append(line.mid(start.size()));
    }
    return found;
  }

  // Looks every 25 ms for a line that equals the text in full. It also accepts a line that was
  // there before the call, so it cannot tell a second occurrence from the first.
  static bool waitForLine(const QString& log, const QString& line, int timeoutMs = kStartTimeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      if (logLines(log).contains(line))
        return true;
      QThread::msleep(25);
    }
    return false;
  }

  // The arguments the module received, decoded from the log's hex.
  static QStringList moduleArguments(const QString& log) {
    QStringList arguments;
    for (const QString& hex : linesStartingWith(log, "module-argument ")) {
      // The hex keeps spaces and other characters of an argument from being read as part of the
      // log: 78 is x, and nothing at all is an empty argument.
      arguments.append(QString::fromUtf8(QByteArray::fromHex(hex.toLatin1())));
    }
    return arguments;
  }

  static QString dump(const QString& log) { return logLines(log).join('\n'); }

 private:
  QProcessEnvironment environmentWith(const QString& log, const QMap<QString, QString>& settings) const {
    QProcessEnvironment environment = environment_;
    // Without a log name the variable is not touched here. The settings go in last, so they win
    // over the values from the fixture's file.
    if (!log.isEmpty())
      environment.insert("LARKSPAN_TEST_ENGINE_LOG", WindowsPath(log));
    for (auto it = settings.begin(); it != settings.end(); ++it)
      environment.insert(it.key(), it.value());
    return environment;
  }

  QProcessEnvironment environment_;
  QTemporaryDir temp_;
  std::vector<std::unique_ptr<QProcess>> started_;
};

TEST_F(WineHostTest, TheModuleGetsExactlyItsArgumentsAfterThePluginsWereRegisteredInOrder) {
  const QString log = logPath("start");
  // The module destroys the window by itself, which lets the host run to its end without a message
  // from the probe.
  EXPECT_EQ(runHost({"--minimized", "x"}, log, {{"LARKSPAN_TEST_MODULE", "destroy"}}), 0);
  const QStringList lines = logLines(log);

  EXPECT_EQ(moduleArguments(log), (QStringList{"--minimized", "x"})) << dump(log).toStdString();
  EXPECT_TRUE(lines.contains("module-argument-count 2"));

  EXPECT_EQ(linesStartingWith(log, "registrar "), kPluginOrder);
  QStringList registrations;
  // A registration is logged as the plugin's name followed by that of the registrar it was given,
  // so the line for storage must end in "storage storage".
  for (const QString& plugin : kPluginOrder)
    registrations.append(plugin + " " + plugin);
  EXPECT_EQ(linesStartingWith(log, "register "), registrations) << "each plugin with its own registrar";
  // The last registration must come before the module starts. If the start is missing its index is
  // -1, and the comparison fails as well.
  EXPECT_LT(lines.lastIndexOf(QRegularExpression("^register ")), lines.indexOf("module-start"));

  EXPECT_TRUE(lines.contains(R"(project-assets data\canopy_assets)"));
  EXPECT_TRUE(lines.contains(R"(project-icu data\icudtl.dat)"));
  EXPECT_TRUE(lines.contains(R"(project-module data\app.so)"));
  // The whole line has to match, so nothing may follow the space: the entry point is left empty.
  EXPECT_TRUE(lines.contains("project-entrypoint "));
  EXPECT_EQ(lines.last(), "engine-ended");
}

TEST_F(WineHostTest, AnArgumentThatIsNotValidUtf16KeepsItsPlaceAsEmptyText) {
  const QString log = logPath("surrogates");
  // \uXXXX is one UTF-16 unit to the probe, so unpaired surrogates reach the host's command line as they are.
  const QStringList lines =
      probe({"run", WindowsPath(QStringLiteral(LARKSPAN_WIN32_SANDBOX) + "/larkspan.exe"),
             R"(x \uD800 "h\u00e9 llo" \uDC00z \uD83C\uDF3C)"},
            log, {{"LARKSPAN_TEST_MODULE", "destroy"}});
  EXPECT_TRUE(lines.contains("exit 0")) << lines.join('\n').toStdString();
  // Five arguments go in and five come out. The lone DC00 empties its whole argument, including
  // the z after it, while D83C DF3C is a proper pair and arrives as U+1F33C.
  EXPECT_EQ(moduleArguments(log), (QStringList{"x", "", "h\u00e9 llo", "", "\U0001F33C"}))
      << dump(log).toStdString();
}

// The dpi is what the engine is told to report; the other numbers are the window frame expected
// from it.
struct Placement {
  int dpi;
  int x, y, width, height;
};

void PrintTo(const Placement& placement, std::ostream* out) {
  *out << placement.dpi << " dpi";
}

class WineHostPlacementTest : public WineHostTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(WineHostPlacementTest, TheWindowIsCreatedHiddenScaledToTheMonitorDpiWithTheViewAsItsOnlyChild) {
  const Placement expected = GetParam();
  const QString log = logPath("placement");
  // Started without waiting for its end, because the window is examined while the host runs.
  QProcess* host = startHost({}, log, {{"LARKSPAN_TEST_ENGINE_DPI", QString::number(expected.dpi)}});
  // After the first frame: the frame alone must not show the window.
  ASSERT_TRUE(waitForLine(log, "next-frame-callback-ran")) << dump(log).toStdString();
  ASSERT_FALSE(probe({"wait-window", "15000"}).contains("window none"));
  const QMap<QString, QString> state = windowState();

  // Checked after the first frame and with a window known to exist, so it cannot pass merely
  // because the probe looked too early.
  EXPECT_EQ(state["visible"], "0");
  EXPECT_EQ(state["x"].toInt(), expected.x);
  EXPECT_EQ(state["y"].toInt(), expected.y);
  EXPECT_EQ(state["width"].toInt(), expected.width);
  EXPECT_EQ(state["height"].toInt(), expected.height);

  // The view was made for the client area and fills it as the window's only child.
  EXPECT_EQ(state["children"], "1");
  // The handle the engine logged for its view must be the child the probe found from the other
  // process.
  EXPECT_EQ(linesStartingWith(log, "view "), QStringList{state["child"]});
  // One record with the client size means that the view was made once and at its final size, not
  // made at another size and stretched later.
  EXPECT_EQ(linesStartingWith(log, "view-controller "),
            QStringList{state["client-width"] + " " + state["client-height"]});
  EXPECT_EQ(state["child-x"], "0");
  EXPECT_EQ(state["child-y"], "0");
  EXPECT_EQ(state["child-width"], state["client-width"]);
  EXPECT_EQ(state["child-height"], state["client-height"]);

  // A close the module does not prevent destroys the window, and that ends the program.
  probe({"post", "0x10"});
  EXPECT_EQ(finish(*host), 0);
  EXPECT_EQ(logLines(log).last(), "engine-ended");
}

// The base is 10, 10, 1280, 720 at 96 dpi, scaled by dpi / 96 with fractions cut off: at 120 the
// factor is 1.25, so 10 becomes 12.5 and then 12, and 1280 becomes 1600.
INSTANTIATE_TEST_SUITE_P(Dpi, WineHostPlacementTest,
                         ::testing::Values(Placement{96, 10, 10, 1280, 720},
                                           Placement{120, 12, 12, 1600, 900},
                                           Placement{144, 15, 15, 1920, 1080}),
                         [](const auto& info) { return std::to_string(info.param.dpi); });

TEST_F(WineHostTest, TheModuleShowsTheWindowAndKeepsItWhileItPreventsClosing) {
  const QString log = logPath("module");
  QProcess* host = startHost({}, log, {{"LARKSPAN_TEST_MODULE", "show,prevent-close"}});
  ASSERT_TRUE(probe({"wait-window", "15000", "wait-visible", "15000"}).contains("visible 1"))
      << dump(log).toStdString();

  probe({"post", "0x10"});  // WM_CLOSE
  ASSERT_TRUE(waitForLine(log, "close-prevented"));
  probe({"post", "0x1D"});  // WM_FONTCHANGE, handled after the close
  // An answer to a later message shows that the message loop still runs after the refused close.
  ASSERT_TRUE(waitForLine(log, "reload-system-fonts"));
  EXPECT_EQ(host->state(), QProcess::Running);
  EXPECT_EQ(windowState()["found"], "1");

  // The module destroys the window: the loop ends, the engine with it, and the program exits with 0.
  probe({"post", "LarkspanTestModule.Destroy"});
  EXPECT_EQ(finish(*host), 0);
  EXPECT_EQ(logLines(log).last(), "engine-ended");
}

TEST_F(WineHostTest, ASecondStartRaisesTheRunningWindowHiddenOrMinimisedAndExitsZero) {
  const QString firstLog = logPath("first");
  const QString secondLog = logPath("second");
  QProcess* first = startHost({"first"}, firstLog);
  ASSERT_TRUE(waitForLine(firstLog, "module-start")) << dump(firstLog).toStdString();
  // The first window has not been shown yet, so its being visible later can only be the work of
  // the second start.
  ASSERT_EQ(windowState()["visible"], "0");

  EXPECT_EQ(runHost({}, secondLog), 0);
  QMap<QString, QString> state = windowState();
  EXPECT_EQ(state["visible"], "1");
  EXPECT_EQ(state["iconic"], "0");
  EXPECT_EQ(state["foreground"], "1");

  ASSERT_TRUE(probe({"minimize"}).contains("iconic 1"));
  // The argument asks for a minimised start, yet the running window is still restored: the second
  // process's arguments do not change what it does.
  EXPECT_EQ(runHost({"--minimized"}, secondLog), 0);
  state = windowState();
  EXPECT_EQ(state["visible"], "1");
  EXPECT_EQ(state["iconic"], "0");

  // The second starts made no engine, and nothing of their command lines reached the first.
  EXPECT_TRUE(logLines(secondLog).isEmpty()) << dump(secondLog).toStdString();
  // The first host's log still holds one argument and one start, so it was raised, not restarted.
  EXPECT_EQ(moduleArguments(firstLog), QStringList{"first"});
  EXPECT_EQ(logLines(firstLog).count("module-start"), 1);

  EXPECT_EQ(first->state(), QProcess::Running);
  probe({"post", "LarkspanTestModule.Destroy"});
  EXPECT_EQ(finish(*first), 0);
}

// With the mutex taken and no window to raise, the second start has to end quietly instead of
// waiting or making a window of its own.
TEST_F(WineHostTest, ASecondStartWhileTheFirstHasNoWindowYetExitsZero) {
  const QString log = logPath("early");
  // The probe plays a first instance that holds the mutex but has not made its window.
  const QStringList lines =
      probe({"hold-mutex", QStringLiteral(LARKSPAN_APP_ID) + ".single", "run",
             WindowsPath(QStringLiteral(LARKSPAN_WIN32_SANDBOX) + "/larkspan.exe"), "--minimized", "state"},
            log);
  // The probe's commands answer in order: the mutex was obtained, the host ended with 0 while it
  // was held, and afterwards there was no window.
  EXPECT_EQ(lines, (QStringList{"mutex 1", "exit 0", "state found=0"}));
  EXPECT_TRUE(logLines(log).isEmpty()) << dump(log).toStdString();
}

TEST_F(WineHostTest, AViewThatCannotBeCreatedEndsTheProgramWithOne) {
  const QString log = logPath("failing");
  EXPECT_EQ(runHost({}, log, {{"LARKSPAN_TEST_ENGINE_FAIL", "view"}}), 1);
  const QStringList lines = logLines(log);
  EXPECT_TRUE(lines.contains("view-creation-failed")) << dump(log).toStdString();
  // The failure comes before the plugins: no registrar was asked for and the module never started,
  // so nothing is left half set up.
  EXPECT_TRUE(linesStartingWith(log, "registrar ").isEmpty());
  EXPECT_FALSE(lines.contains("module-start"));
}

struct Theme {
  const char* name;
  std::optional<QString> value;
  // The registry type the value is written with; a value of the wrong type must be treated like a
  // missing one.
  QString type;
  std::optional<QString> darkMode;  // the attribute value set, nullopt: no call
};

void PrintTo(const Theme& theme, std::ostream* out) {
  *out << theme.name;
}

class WineHostThemeTest : public WineHostTest, public ::testing::WithParamInterface<Theme> {};

TEST_P(WineHostThemeTest, TheTitleBarFollowsAppsUseLightTheme) {
  const Theme theme = GetParam();
  // The value is in place before the host starts, since this test looks at the attribute set
  // during the start.
  setAppsUseLightTheme(theme.value, theme.type);
  const QString log = logPath("theme");
  EXPECT_EQ(runHost({}, log, {{"LARKSPAN_TEST_MODULE", "destroy"}}), 0);

  const QStringList window = linesStartingWith(log, "module-window ");
  // One window is required before its handle is used in the expected text below.
  ASSERT_EQ(window.size(), 1) << dump(log).toStdString();
  const QStringList calls = linesStartingWith(log, "dwm-attribute ");
  if (theme.darkMode) {
    // The list must hold this one entry, so a repeated call or one on another window fails too.
    EXPECT_EQ(calls, QStringList{window[0] + " 20 " + *theme.darkMode});
  } else {
    EXPECT_TRUE(calls.isEmpty()) << calls.join('\n').toStdString();
  }
}

// The setting says light and the attribute says dark, so 0 becomes 1 and 1 becomes 0. A missing
// value and a string "0" both leave the title bar alone.
INSTANTIATE_TEST_SUITE_P(Values, WineHostThemeTest,
                         ::testing::Values(Theme{"Dark", "0", "REG_DWORD", "1"},
                                           Theme{"Light", "1", "REG_DWORD", "0"},
                                           Theme{"Missing", std::nullopt, "REG_DWORD", std::nullopt},
                                           Theme{"NotADword", "0", "REG_SZ", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WineHostTest, AColorizationChangeAppliesTheThemeOfThatMoment) {
  setAppsUseLightTheme("0");
  const QString log = logPath("colorization");
  QProcess* host = startHost({}, log);
  ASSERT_TRUE(waitForLine(log, "module-start"));
  // Gives an empty string if the line is missing, which then shows up as a mismatch further down.
  const QString window = linesStartingWith(log, "module-window ").value(0);

  // Each change is followed by a font change, whose record says the change before it was handled.
  setAppsUseLightTheme("1");
  // 0x320 is the colorization change. Messages posted to one window are handled in the order they
  // were posted, so once the reload is logged the theme has been applied.
  probe({"post", "0x320", "post", "0x1D"});
  ASSERT_TRUE(waitForLine(log, "reload-system-fonts"));
  setAppsUseLightTheme(std::nullopt);
  probe({"post", "0x320", "post", "0x1D"});
  QDeadlineTimer deadline(kStartTimeoutMs);
  // The first reload is already in the log, so waiting for the line would return at once; the
  // count has to reach two.
  while (logLines(log).count("reload-system-fonts") < 2 && !deadline.hasExpired())
    QThread::msleep(25);

  // The start with 0 sets 1 and the change to 1 sets 0. Removing the value adds no third entry:
  // the title bar keeps what it had.
  EXPECT_EQ(linesStartingWith(log, "dwm-attribute "), (QStringList{window + " 20 1", window + " 20 0"}));
  probe({"post", "0x10"});
  EXPECT_EQ(finish(*host), 0);
}

}  // namespace
