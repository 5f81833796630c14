#pragma once

// What both programs of the chat window test do on their own screen, as a person does it: sign in, open the
// circle's chat, write and send, open a message's actions and choose in them, pick files in the file dialog.
#include "app/router/app_routes.h"
#include "core/widgets/linkified_text.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/chat/presentation/screen/chat_row_model.h"
#include "features/chat/presentation/screen/chat_row_views.h"
#include "features/chat/presentation/screen/chat_sheets.h"
#include "features/chat/presentation/screen/circle_chat_screen.h"
#include "features/chat/presentation/screen/composer.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <optional>

namespace larkspan::testing {

// The visible top-level widget of type W (a sheet, a dialog); null when none is shown.
template <class W>
W* shownTopLevel() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(widget); found && found->isVisible())
      return found;
  return nullptr;
}

template <class W>
W* waitForTopLevel(int ms = 5000) {
  W* found = nullptr;
  return QTest::qWaitFor([&] { return (found = shownTopLevel<W>()) != nullptr; }, ms) ? found : nullptr;
}

inline CircleChatView* chatView(RunningApp& app) {
  for (auto* view : app.window().findChildren<CircleChatView*>())
    if (view->isVisible())
      return view;
  return nullptr;
}

// The newest listed entry that `matches`.
template <class Match>
std::optional<ChatEntry> newestEntry(CircleChatView* view, Match matches) {
  if (view == nullptr)
    return std::nullopt;
  const auto& rows = view->rows()->rows();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    if (row->kind == ChatRow::Kind::message && matches(row->entry))
      return row->entry;
  return std::nullopt;
}

inline std::optional<ChatEntry> entryWithText(CircleChatView* view, const QString& text) {
  return newestEntry(view, [&](const ChatEntry& e) { return e.text == text; });
}

inline ::testing::AssertionResult openChat(RunningApp& app, const QString& circleId) {
  app.go(AppRoutes::circleChat(circleId));
  if (!QTest::qWaitFor([&] { return chatView(app) && chatView(app)->composer()->field()->isEnabled(); },
                       30000))
    return ::testing::AssertionFailure() << "no chat at " << app.router().location().toStdString();
  return ::testing::AssertionSuccess();
}

// Signs in on the sign-in page and opens the circle's chat.
inline ::testing::AssertionResult signInAndOpenChat(RunningApp& app, const QString& email,
                                                    const QString& password, const QString& circleId) {
  auto* signIn = app.waitForPage<SignInScreen>(QStringLiteral("/sign-in"), 30000);
  if (signIn == nullptr)
    return ::testing::AssertionFailure() << "no sign-in page";
  typeInto(signIn->emailField()->lineEdit(), email);
  typeInto(signIn->passwordField()->lineEdit(), password);
  pressKey(QStringLiteral("Return"));
  if (!QTest::qWaitFor([&] { return app.router().location().startsWith("/circles"); }, 30000))
    return ::testing::AssertionFailure() << "signed in at " << app.router().location().toStdString();
  return openChat(app, circleId);
}

// Types into the composer and presses the send control; `onSend` runs when the control is pressed.
inline void sendText(CircleChatView* view, const QString& text, std::function<void()> onSend = {}) {
  ASSERT_NE(view, nullptr);
  typeInto(view->composer()->field(), text);
  QToolButton* send = view->composer()->sendButton();
  ASSERT_TRUE(QTest::qWaitFor([&] { return send->isEnabled(); }, 3000)) << text.toStdString();
  QMetaObject::Connection pressed;
  if (onSend)
    pressed = QObject::connect(send, &QToolButton::clicked, send, onSend);
  click(send);
  QObject::disconnect(pressed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->composer()->text().isEmpty() && !view->busy(); }, 10000))
      << "the composer kept " << view->composer()->text().toStdString();
}

// Turns the mouse wheel over the conversation until the message `id` is in view: up first (older), then
// down. Null when it never comes.
inline void pointAtList(CircleChatView* view) {
  const QPoint over = view->list()->viewport()->mapToGlobal(view->list()->viewport()->rect().center());
  if (QCursor::pos() != over)
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(over.x()),
             QString::number(over.y())});
}

inline MessageView* scrollTo(CircleChatView* view, const QString& id) {
  pointAtList(view);
  for (int step = 0; step < 60; ++step) {
    if (MessageView* row = view->messageView(id))
      return row;
    xdotool({QStringLiteral("click"), step < 20 ? QStringLiteral("4") : QStringLiteral("5")});
  }
  return view->messageView(id);
}

// Turns the wheel down until the conversation rests at its end again, where new messages show.
inline void scrollToEnd(CircleChatView* view) {
  QScrollBar* bar = view->list()->verticalScrollBar();
  if (bar->value() == bar->maximum())
    return;
  pointAtList(view);
  for (int step = 0; step < 80 && bar->value() < bar->maximum(); ++step)
    xdotool({QStringLiteral("click"), QStringLiteral("5")});
}

// Where `part` of a listed row lies against the conversation's view: 0 wholly inside it, -1 above, 1 below.
inline int placeInView(CircleChatView* view, QWidget* part) {
  QWidget* viewport = view->list()->viewport();
  const QRect at(part->mapTo(viewport, QPoint(0, 0)), part->size());
  if (viewport->rect().contains(at))
    return 0;
  return at.center().y() < viewport->height() / 2 ? -1 : 1;
}

// Clicks the actions button of the listed message `id`, turning the wheel first until the button is wholly in
// view (the list never scrolls itself, so a row may rest under the composer), and answers the sheet that
// opens.
inline MessageActionsSheet* openActions(CircleChatView* view, const QString& id) {
  MessageView* row = nullptr;
  if (!QTest::qWaitFor([&] { return (row = view->messageView(id)) && row->actionsButton()->isVisible(); },
                       3000) &&
      !((row = scrollTo(view, id)) && row->actionsButton()->isVisible())) {
    ADD_FAILURE() << "no actions button for " << id.toStdString();
    return nullptr;
  }
  pointAtList(view);
  for (int step = 0; step < 40 && (row = view->messageView(id)) != nullptr; ++step) {
    const int place = placeInView(view, row->actionsButton());
    if (place == 0)
      break;
    xdotool({QStringLiteral("click"), place < 0 ? QStringLiteral("4") : QStringLiteral("5")});
    QTest::qWait(20);
  }
  if (row == nullptr || placeInView(view, row->actionsButton()) != 0) {
    ADD_FAILURE() << "the actions button of " << id.toStdString() << " never came wholly into view";
    return nullptr;
  }
  click(row->actionsButton());
  return waitForTopLevel<MessageActionsSheet>();
}

inline void choose(ChoiceSheet* sheet, const QString& label) {
  ASSERT_NE(sheet, nullptr);
  QPushButton* entry = sheet->entry(label);
  ASSERT_NE(entry, nullptr) << label.toStdString() << " not in " << sheet->labels().join(", ").toStdString();
  click(entry);
}

// Picks `path` in the file dialog that the attachment control's `entry` opens.
inline void attachThrough(CircleChatView* view, const QString& entry, const QString& path) {
  click(view->composer()->attachButton());
  auto* sheet = waitForTopLevel<ChoiceSheet>();
  choose(sheet, entry);
  auto* dialog = waitForTopLevel<QFileDialog>();
  ASSERT_NE(dialog, nullptr) << "no file dialog";
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  typeInto(name, path);
  pressKey(QStringLiteral("Return"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownTopLevel<QFileDialog>() == nullptr; }, 5000));
}

// Saves the window narrow and wide.
inline void shootNarrowAndWide(QWidget& window, const QString& name) {
  const QSize was = window.size();
  window.resize(600, 820);
  shoot(window, name + "-narrow");
  window.resize(1280, 820);
  shoot(window, name + "-wide");
  window.resize(was);
}

}  // namespace larkspan::testing
