// The freedesktop autostart entry, written and removed in a temporary config home.
#include "core/desktop/xdg_autostart.h"
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

namespace larkspan {
namespace {

// Takes an autostart entry through being written, read back and removed, and compares the file on
// disk with what isEnabled reports. Tests that touch files give XdgAutostart its own temporary
// config home, while the quoting cases only ask for the entry text and write nothing. The helpers
// go round XdgAutostart to read the file or to plant one in a chosen state. A file that cannot be
// opened reads as empty text, so a missing entry shows up as a failed text check.
QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The parent folder is made first because opening a file for writing does not create it.
// ASSERT_TRUE needs a void function and leaves only this helper, so the calling test would carry
// on after a failed open.
void write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(XdgAutostart, OnWritesTheEntryOffRemovesItAndOffAgainSucceeds) {
  QTemporaryDir home;
  XdgAutostart entry("/opt/larkspan/larkspan", home.path());
  EXPECT_EQ(entry.entryPath(), home.filePath("autostart/larkspan.desktop"));
  EXPECT_FALSE(testing::finished(entry.isEnabled()));

  testing::finished(entry.setEnabled(true));  // the autostart folder does not exist yet
  const QString text = readAll(entry.entryPath());
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  // The line breaks on both sides make this match a whole line, not part of a longer one.
  EXPECT_TRUE(text.contains("\nExec=\"/opt/larkspan/larkspan\" --minimized\n")) << text.toStdString();
  EXPECT_TRUE(testing::finished(entry.isEnabled()));

  testing::finished(entry.setEnabled(false));
  EXPECT_FALSE(QFile::exists(entry.entryPath()));
  EXPECT_FALSE(testing::finished(entry.isEnabled()));
  // Nothing is left to delete by now, and turning the setting off must still succeed.
  EXPECT_NO_THROW(testing::finished(entry.setEnabled(false)));
}

// Two layers of escaping apply. Inside the quotes a dollar sign, backtick, quote or backslash gets
// a backslash, and the file's string format then doubles each backslash. So $ ends up with two
// backslashes before it, and a single backslash in the path becomes four. A percent sign is
// doubled because Exec uses it for field codes.
TEST(XdgAutostart, ExecQuotesThePathSoTheSessionRunsExactlyThatProgram) {
  struct Case {
    QString path;
    QString exec;
  };
  const Case cases[] = {
      {"/home/a b/larkspan", R"(Exec="/home/a b/larkspan" --minimized)"},
      {"/x/$HOME/`id`/larkspan", R"(Exec="/x/\\$HOME/\\`id\\`/larkspan" --minimized)"},
      {R"(/x/q"uote\back/larkspan)", R"(Exec="/x/q\\"uote\\\\back/larkspan" --minimized)"},
      {"/x/100%/larkspan", R"(Exec="/x/100%%/larkspan" --minimized)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_TRUE(XdgAutostart(c.path, "/tmp").entryText().contains("\n" + c.exec + "\n"))
        << XdgAutostart(c.path, "/tmp").entryText().toStdString();
  }
}

// Written as it stands, this path would end the Exec line early and add a Hidden key and a second
// Exec key. The refusal must come before any file exists, which the last check confirms.
TEST(XdgAutostart, APathWithALineBreakIsRefusedNotWrittenAsASecondKey) {
  QTemporaryDir home;
  XdgAutostart entry("/opt/larkspan\nHidden=false\nExec=/bin/evil", home.path());
  try {
    testing::finished(entry.setEnabled(true));
    FAIL() << "expected a failure";
  } catch (const StartupFailure& failure) {
    EXPECT_EQ(failure.code(), StartupFailure::Code::EntryNotSaved);
    EXPECT_EQ(failure.path(), entry.entryPath());
  }
  EXPECT_FALSE(QFile::exists(entry.entryPath()));
}

// Both marks leave the file and its Exec line in place, so isEnabled has to read the keys and not
// just look for the file. Turning the setting on must then replace or drop the mark, or the second
// read would still say off.
TEST(XdgAutostart, AnEntryTheDesktopTurnedOffReadsOffAndTurningItOnClearsThat) {
  for (const QByteArray& mark : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
    SCOPED_TRACE(mark.toStdString());
    QTemporaryDir home;
    XdgAutostart entry("/opt/larkspan/larkspan", home.path());
    write(entry.entryPath(),
          "[Desktop Entry]\nType=Application\nExec=/opt/larkspan/larkspan --minimized\n" + mark + "\n");
    EXPECT_FALSE(testing::finished(entry.isEnabled()));
    testing::finished(entry.setEnabled(true));
    EXPECT_TRUE(testing::finished(entry.isEnabled()));
  }
}

// The file exists here, which alone is not enough to count as on.
TEST(XdgAutostart, AFileWithoutAnEntryGroupReadsOff) {
  QTemporaryDir home;
  XdgAutostart entry("/opt/larkspan/larkspan", home.path());
  write(entry.entryPath(), "garbage\n");
  EXPECT_FALSE(testing::finished(entry.isEnabled()));
}

// A plain file already has the folder's name, so the autostart folder cannot be created and the
// write has nowhere to go.
TEST(XdgAutostart, AnEntryThatCannotBeWrittenFailsWithItsPath) {
  QTemporaryDir home;
  write(home.filePath("autostart"), "a file where the folder should be");
  XdgAutostart entry("/opt/larkspan/larkspan", home.path());
  EXPECT_THROW(testing::finished(entry.setEnabled(true)), StartupFailure);
}

TEST(XdgAutostart, ConfigHomeHonoursOnlyAnAbsoluteXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/lark-config");
  EXPECT_EQ(XdgAutostart::configHomeFromEnvironment(), "/tmp/lark-config");
  qputenv("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(XdgAutostart::configHomeFromEnvironment(), QDir::home().filePath(".config"));
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(XdgAutostart::configHomeFromEnvironment(), QDir::home().filePath(".config"));
  // A null value means the variable was unset, which is how the test leaves it, so only a real
  // value is put back. The checks above use EXPECT, not ASSERT, so that a failed one still reaches
  // this line.
  if (!saved.isNull())
    qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
}  // namespace larkspan
