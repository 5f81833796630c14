#pragma once

// What the window tests share: where screenshots go, and input sent through the X server (xdotool), so the
// program under test gets real key and mouse events as it would from a person.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>

namespace larkspan::testing {

inline QString screenshotPath(const QString& name) {
  const QString folder = qEnvironmentVariable("LARKSPAN_SCREENSHOT_DIR", QDir::tempPath());
  QDir().mkpath(folder);
  return folder + "/" + name + ".png";
}

// Runs xdotool with the event loop turning, then lets the program handle what it sent.
inline void xdotool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), arguments);
  ASSERT_TRUE(process.waitForStarted(3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QTest::qWait(120);
}

// A key (in xdotool's names: "Tab", "Return", "shift+Tab") to the window with the X input focus.
inline void pressKey(const QString& key) {
  xdotool({QStringLiteral("key"), key});
}

// A left click in the middle of the widget. A pointer already there is clicked where it stands: a move
// with --sync that has nothing to move waits for a motion that never comes.
inline void click(QWidget* target) {
  const QPoint at = target->mapToGlobal(target->rect().center());
  if (QCursor::pos() == at) {
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    return;
  }
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Scrolls the page with the mouse wheel until `target` is wholly in its scrolling area's view, as a person
// scrolls to a control below the fold; nothing when it is in view already or not in a scrolling area.
inline void reveal(QWidget* target) {
  QScrollArea* area = nullptr;
  for (QWidget* w = target->parentWidget(); w != nullptr && area == nullptr; w = w->parentWidget())
    area = qobject_cast<QScrollArea*>(w);
  if (area == nullptr)
    return;
  QWidget* view = area->viewport();
  for (int i = 0; i < 80; ++i) {
    const QRect shown(target->mapTo(view, QPoint(0, 0)), target->size());
    if (view->rect().contains(shown))
      return;
    const QPoint at = view->mapToGlobal(view->rect().center());
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
             QString::number(at.y()), QStringLiteral("click"),
             shown.top() > 0 ? QStringLiteral("5") : QStringLiteral("4")});
  }
}

// Types `text` where the keyboard focus is, read from a file so that a text starting with "-" is not taken
// for an option. Capitals go as shift and the letter's key: typing one directly makes xdotool remap a key of
// the server's keyboard, which on this server waits without end.
inline void typeText(const QString& text) {
  QString run;
  const auto typeRun = [&run] {
    if (run.isEmpty())
      return;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(run.toUtf8());
    file.flush();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("--file"),
             file.fileName()});
    run.clear();
  };
  for (const QChar c : text) {
    if (c.isUpper()) {
      typeRun();
      pressKey(QStringLiteral("shift+") + c.toLower());
    } else {
      run += c;
    }
  }
  typeRun();
}

// Scrolls the field into view, clicks into it, selects what it holds and types `text` over it.
inline void typeInto(QWidget* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  reveal(field);
  click(field);
  pressKey(QStringLiteral("ctrl+a"));
  typeText(text);
}

// Saves the window, after a moment to paint, for a person to look at.
inline void shoot(QWidget& window, const QString& name) {
  QTest::qWait(250);
  ASSERT_TRUE(window.grab().toImage().save(screenshotPath(name)));
}

// The first visible widget of type W under `root` whose text is `text`; null when there is none.
template <class W>
W* visibleWith(QWidget& root, const QString& text) {
  for (W* widget : root.findChildren<W*>()) {
    if (widget->isVisible() && widget->text() == text)
      return widget;
  }
  return nullptr;
}

// The first visible line edit under `root` whose accessible name is `name`; null when there is none.
inline QLineEdit* visibleField(QWidget& root, const QString& name) {
  for (QLineEdit* field : root.findChildren<QLineEdit*>()) {
    if (field->isVisible() && field->accessibleName() == name)
      return field;
  }
  return nullptr;
}

}  // namespace larkspan::testing
