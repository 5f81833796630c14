/*
 * Turns the start-up setting into a desktop entry file and reads it back. The writing side builds
 * the whole text from the program path, escapes that path for the Exec line and replaces the file
 * in one step; the reading side scans the file line by line for its main group and for marks that
 * turn it off. The file itself is the state, so a change made by the desktop shows at the next
 * read.
 */
#include "core/desktop/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace larkspan {

namespace {

// The program as one quoted Exec argument: inside double quotes '"', '`', '$' and '\' take a backslash, '%'
// is doubled (field codes), and then the value as a whole escapes its backslashes once more.
QString execArgument(const QString& path) {
  // The two escaping passes stack: a$b first becomes a\$b and ends as "a\\$b", and a single
  // backslash in the path ends as four. A percent sign is merely doubled, so 50% becomes 50%%.
  QString quoted;
  for (QChar c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    if (c == '%')
      quoted += '%';
    quoted += c;
  }
  QString value = '"' + quoted + '"';
  value.replace('\\', QStringLiteral("\\\\"));
  return value;
}

bool hasControlCharacter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

XdgAutostart::XdgAutostart(QString programPath, QString configHome)
    : programPath_(std::move(programPath)), configHome_(std::move(configHome)) {}

QString XdgAutostart::configHomeFromEnvironment() {
  const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
    return configured;
  return QDir::home().filePath(QStringLiteral(".config"));
}

QString XdgAutostart::entryPath() const {
  return QDir(configHome_).filePath(QStringLiteral("autostart/larkspan.desktop"));
}

QString XdgAutostart::entryText() const {
  // A line break in the path would end the Exec line and start a new key, so such a path gives no
  // text, which setEnabled reports as a failure.
  if (programPath_.isEmpty() || hasControlCharacter(programPath_))
    return {};
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Larkspan\n"
             "Exec=%1 --minimized\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(execArgument(programPath_));
}

QCoro::Task<bool> XdgAutostart::isEnabled() {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    co_return false;
  bool inMainGroup = false;
  bool sawMainGroup = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith('[')) {
      // Keys count only inside the main group: a Hidden=true under another heading, such as a
      // desktop action, is skipped.
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      sawMainGroup = sawMainGroup || inMainGroup;
      continue;
    }
    if (!inMainGroup)
      continue;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
      continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
      co_return false;
    if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
      co_return false;
  }
  // Without the main group, as in an empty file, the entry reads as off.
  co_return sawMainGroup;
}

QCoro::Task<> XdgAutostart::setEnabled(bool enabled) {
  const QString path = entryPath();
  if (!enabled) {
    // A missing file already means off, so only a failed removal is an error.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
      throw StartupFailure(StartupFailure::Code::EntryNotSaved, kNotSaved, path);
    }
    co_return;
  }
  const QString text = entryText();
  QSaveFile file(path);
  // QSaveFile writes beside the target and renames: a reader never sees half an entry.
  const bool saved = !text.isEmpty() && QDir().mkpath(QFileInfo(path).path()) &&
                     file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text.toUtf8()) >= 0 &&
                     file.commit();
  // The chain stops at its first failure. Without a commit QSaveFile discards what it wrote, so an
  // earlier entry stays as it was.
  if (!saved)
    throw StartupFailure(StartupFailure::Code::EntryNotSaved, kNotSaved, path);
}

}  // namespace larkspan
