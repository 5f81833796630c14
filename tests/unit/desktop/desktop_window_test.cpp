// The desktop window against the two plugins' doubles: the start sequence, the event table and quitting.
#include "core/desktop/desktop_window.h"
#include "desktop_test_support.h"
#include "platform/plugins/recording_notification_area.h"
#include "platform/plugins/recording_window_manager.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using plugins::TrayIconEvent;
using plugins::WindowEvent;

// The doubles are declared before the window because members are built in that order and destroyed
// in reverse: DesktopWindow receives references to both, so they must exist before it and outlive
// it.
struct DesktopFixture {
  plugins::RecordingWindowManager window;
  plugins::RecordingNotificationArea tray;
  DesktopWindow desktop{window, tray};

  void start(bool minimized) {
    auto task = desktop.start(minimized);
    EXPECT_TRUE(task.isReady());
    // Forgets the calls made during startup, so that a test's expected lists hold only what its
    // own actions caused.
    window.clearCalls();
    tray.clearCalls();
  }
};

TEST(DesktopWindow, StartPreparesTheWindowInOrderOnceItIsReadyThenTheIcon) {
  DesktopFixture f;
  // With all three states set, each undo step has to appear in the recorded sequence below. The
  // next test covers the opposite case.
  f.window.setWindowState(/*fullScreen=*/true, /*maximized=*/true, /*minimized=*/true);
  f.window.holdReady();
  auto task = f.desktop.start(false);
  EXPECT_EQ(f.window.calls(), QStringList{"initialize"}) << "nothing before the window is ready";
  EXPECT_FALSE(task.isReady());

  f.window.releaseReady();
  ASSERT_TRUE(task.isReady());
  // States are undone before the size is set, and close prevention is on before the window is
  // shown, so there is no moment when a visible window could be closed for real. The recorder
  // keeps one list, which makes this a check of order and not just of presence.
  EXPECT_EQ(f.window.calls(),
            (QStringList{"initialize", "leaveFullScreen", "unmaximize", "restore", "size:1200x800", "center",
                         "minimumSize:400x600", "title:Larkspan", "preventClose:on", "show", "focus"}));
  EXPECT_EQ(f.tray.calls(),
            (QStringList{"icon:assets/desktop/tray_icon.ico", "toolTip:Larkspan", "menu:open,-,quit"}));
  EXPECT_EQ(f.window.listenerCount(), 1u);
  EXPECT_EQ(f.tray.listenerCount(), 1u);
  EXPECT_TRUE(f.window.isFocused());
}

TEST(DesktopWindow, StartUndoesOnlyTheStatesTheWindowIsIn) {
  DesktopFixture f;
  auto task = f.desktop.start(false);
  EXPECT_FALSE(f.window.calls().contains("leaveFullScreen"));
  EXPECT_FALSE(f.window.calls().contains("unmaximize"));
  EXPECT_FALSE(f.window.calls().contains("restore"));
}

// Starting minimized is only honoured when the icon can bring the window back. With a notification
// area the window stays hidden; without one it is shown despite the request.
TEST(DesktopWindow, MinimizedStaysHiddenWithTheIconUnlessThereIsNoNotificationArea) {
  for (bool trayAvailable : {true, false}) {
    SCOPED_TRACE(trayAvailable);
    DesktopFixture f;
    f.tray.setAvailable(trayAvailable);
    auto task = f.desktop.start(true);
    ASSERT_TRUE(task.isReady());
    EXPECT_TRUE(f.window.isPreventClose());
    EXPECT_TRUE(f.tray.isShown());
    EXPECT_EQ(f.window.isVisible(), !trayAvailable) << "without an icon the window would be out of reach";
  }
}

TEST(DesktopWindow, MenuItemsAreOpenASeparatorAndQuit) {
  const auto items = DesktopWindow::menuItems();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].label, "Open Larkspan");
  EXPECT_EQ(items[0].key, "open");
  EXPECT_TRUE(items[1].separator);
  EXPECT_TRUE(items[1].disabled);
  EXPECT_EQ(items[2].label, "Quit");
  EXPECT_EQ(items[2].key, "quit");
}

TEST(DesktopWindow, EventTable) {
  enum class Act { Close, Window, Icon, Menu };
  // Only the field that belongs to the row's act is used; the others are placeholders. An empty
  // call list is a real expectation: the event must cause no call on that double.
  struct Case {
    const char* name;
    bool startVisible;
    Act act;
    WindowEvent windowEvent;
    TrayIconEvent iconEvent;
    int menuId;
    QStringList windowCalls;
    QStringList trayCalls;
  };
  const Case cases[] = {
      {"close hides", true, Act::Close, {}, {}, 0, {"hide"}, {}},
      {"left press shows", false, Act::Icon, {}, TrayIconEvent::LeftButtonDown, 0, {"show", "focus"}, {}},
      {"right press pops the menu",
       true,
       Act::Icon,
       {},
       TrayIconEvent::RightButtonDown,
       0,
       {},
       {"popUpMenu"}},
      {"left release nothing", false, Act::Icon, {}, TrayIconEvent::LeftButtonUp, 0, {}, {}},
      {"right release nothing", false, Act::Icon, {}, TrayIconEvent::RightButtonUp, 0, {}, {}},
      {"open shows", false, Act::Menu, {}, {}, DesktopWindow::kOpenItem, {"show", "focus"}, {}},
      {"quit quits",
       true,
       Act::Menu,
       {},
       {},
       DesktopWindow::kQuitItem,
       {"preventClose:off", "destroy"},
       {"remove"}},
      {"separator nothing", true, Act::Menu, {}, {}, DesktopWindow::kSeparatorItem, {}, {}},
      {"unknown id nothing", true, Act::Menu, {}, {}, 99, {}, {}},
      {"focus nothing", true, Act::Window, WindowEvent::Focus, {}, 0, {}, {}},
      {"blur nothing", true, Act::Window, WindowEvent::Blur, {}, 0, {}, {}},
      {"hidden nothing", true, Act::Window, WindowEvent::Hidden, {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopFixture f;
    // The argument is inverted because start() asks whether to start minimized: startVisible false
    // means a start hidden behind the icon.
    f.start(!c.startVisible);
    switch (c.act) {
      case Act::Close:
        f.window.requestClose();
        break;
      case Act::Window:
        f.window.emitEvent(c.windowEvent);
        break;
      case Act::Icon:
        f.tray.press(c.iconEvent);
        break;
      case Act::Menu:
        f.tray.choose(c.menuId);
        break;
    }
    EXPECT_EQ(f.window.calls(), c.windowCalls);
    EXPECT_EQ(f.tray.calls(), c.trayCalls);
  }
}

TEST(DesktopWindow, ClosingHidesKeepsTheIconAndTheIconBringsItBackFocused) {
  DesktopFixture f;
  f.start(false);
  f.window.requestClose();
  EXPECT_FALSE(f.window.isVisible());
  EXPECT_FALSE(f.window.isDestroyed());
  EXPECT_TRUE(f.tray.isShown());
  EXPECT_FALSE(f.desktop.isFocused()) << "hidden, even though it had the focus before";

  f.tray.choose(DesktopWindow::kOpenItem);
  EXPECT_TRUE(f.desktop.isFocused());
  // Closes a second time so that both ways back are covered, first the menu item and then the left
  // press.
  f.window.requestClose();
  f.tray.press(TrayIconEvent::LeftButtonDown);
  EXPECT_TRUE(f.desktop.isFocused());
}

TEST(DesktopWindow, CloseWithoutANotificationAreaQuitsInsteadOfHidingForGood) {
  DesktopFixture f;
  f.start(false);
  // Availability changes after startup, so an answer remembered from start() would hide the window
  // with no way to reach it. It has to be asked for again when the close request arrives.
  f.tray.setAvailable(false);  // the tray went away while the program ran
  f.window.requestClose();
  EXPECT_TRUE(f.window.isDestroyed());
  EXPECT_TRUE(f.tray.calls().contains("remove"));
}

TEST(DesktopWindow, ShowRestoresAMinimizedWindow) {
  DesktopFixture f;
  f.start(false);
  // The arguments are full screen, maximized and minimized, so only the last state is set and only
  // "restore" may precede showing.
  f.window.setWindowState(false, false, true);
  f.desktop.show();
  EXPECT_EQ(f.window.calls(), (QStringList{"restore", "show", "focus"}));
}

TEST(DesktopWindow, QuitRemovesTheIconBeforeLettingTheWindowCloseAndStopsListening) {
  DesktopFixture f;
  f.start(false);
  f.desktop.quit();
  EXPECT_EQ(f.tray.calls(), QStringList{"remove"});
  EXPECT_EQ(f.window.calls(), (QStringList{"preventClose:off", "destroy"}));
  EXPECT_EQ(f.window.listenerCount(), 0u);
  EXPECT_EQ(f.tray.listenerCount(), 0u);

  // The lists are not cleared after the first quit. Finding the same two entries again shows that
  // neither show() nor a second quit() reaches the window any more.
  f.desktop.show();
  f.desktop.quit();
  EXPECT_EQ(f.window.calls(), (QStringList{"preventClose:off", "destroy"})) << "nothing after quitting";
}

TEST(DesktopWindow, StartsMinimizedOnlyForTheExactArgument) {
  EXPECT_TRUE(DesktopWindow::minimizedRequested({"x", "--minimized"}));
  // None of these four counts: the match is case-sensitive and takes the whole argument, so a
  // value suffix, a single dash or a leading space rules it out.
  EXPECT_FALSE(
      DesktopWindow::minimizedRequested({"--Minimized", "--minimized=1", "-minimized", " --minimized"}));
  EXPECT_FALSE(DesktopWindow::minimizedRequested({}));
}

TEST(DesktopWindow, StartRunsOnce) {
  DesktopFixture f;
  f.start(false);
  // The call and the wait are in one expression, so the check holds whether the error is thrown by
  // start() itself or comes out of its task.
  EXPECT_THROW(testing::finished(f.desktop.start(false)), std::logic_error);
}

// Whoever needs to know whether the member sees the window (the chat's read marks) follows these changes.
TEST(DesktopWindow, FocusChangesFollowTheWindowsEvents) {
  DesktopFixture f;
  f.start(false);
  // Declared before the subscription, whose callback writes to it by reference, so the list
  // outlives the listener at the end of the test.
  QList<bool> told;
  auto subscription = f.desktop.focusChanges().listen({.onData = [&](bool focused) { told << focused; }});
  EXPECT_EQ(told, QList<bool>({true})) << "the current answer first";
  // Changing the double's focus and reporting it are separate steps: the stream speaks when the
  // event arrives.
  f.window.loseFocus();
  f.window.emitEvent(WindowEvent::Blur);
  f.window.emitEvent(WindowEvent::Blur);  // no change, nothing told
  f.window.focus();
  f.window.emitEvent(WindowEvent::Focus);
  f.desktop.onWindowClose();  // hidden into the notification area
  f.window.emitEvent(WindowEvent::Hidden);
  // The entries in order are the initial answer, the first blur, the regained focus and the close.
  // The second blur and the Hidden event after the close add nothing, because only a changed
  // answer is passed on.
  EXPECT_EQ(told, QList<bool>({true, false, true, false}));
}

}  // namespace
}  // namespace larkspan
