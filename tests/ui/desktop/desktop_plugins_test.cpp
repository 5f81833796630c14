// The window-management and notification-area plugins over real widgets (offscreen), with the desktop window
// driving them as it does in the program.
#include "core/desktop/desktop_window.h"
#include "engine/plugin_registrar.h"
#include "platform/plugins/qt_notification_area.h"
#include "platform/plugins/qt_window_manager.h"
#include "platform/plugins/recording_notification_area.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <utility>
#include <vector>

namespace larkspan {
namespace {

// A top-level window shaped like the host's: every event goes to the plugins first; a close that gets through
// is the end of the program.
// Runs `onExpose` at a watched window's first exposure.
class ExposeWatcher final : public QObject {
 public:
  explicit ExposeWatcher(std::function<void()> onExpose) : onExpose_(std::move(onExpose)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Expose also arrives when a window stops being exposed, so isExposed() has to be true as
    // well. The cast holds only for a filter installed on a QWindow. The function is emptied
    // before it is called, so an exposure during the call cannot run it a second time.
    if (event->type() == QEvent::Expose && onExpose_ && static_cast<QWindow*>(watched)->isExposed())
      std::exchange(onExpose_, nullptr)();
    return false;
  }

 private:
  std::function<void()> onExpose_;
};

// A base rather than a member of HostWindow, because bases are built in order: the null pointer is
// ready before QWidget and the child view exist, and event() may already be reading it by then. It
// also outlives the view, which the QWidget base deletes.
struct HostPlugins {
  // Null until the window exists: the widget has events of its own while it is made.
  std::unique_ptr<canopy::PluginRegistrar> registrar;
};

class HostWindow : private HostPlugins, public QWidget {
 public:
  HostWindow() : view(new QWidget(this)) {
    registrar = std::make_unique<canopy::PluginRegistrar>("window_management", view);
    plugins::registerWindowManagement(registrar.get());
  }
  // The cast relies on the constructor having registered the window manager as the registrar's
  // service.
  plugins::WindowManager& manager() { return *static_cast<plugins::WindowManager*>(registrar->service()); }

  QWidget* view;
  bool closedForGood = false;

 protected:
  // What counts is whether the plugins gave an answer, not its value: an answer of false also ends
  // the handling here, and QWidget then never sees the event.
  bool event(QEvent* event) override {
    if (registrar) {
      if (auto result = registrar->offerTopLevelEvent(event))
        return *result;
    }
    return QWidget::event(event);
  }
  // Reached only by a close the plugins left alone. The base class runs first because the flag
  // copies the event's final accepted state.
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    closedForGood = event->isAccepted();
  }
};

// Holds the start-up in a task the test can ask about. Both arguments matter until it ends, and
// the window is taken by reference, so it must outlive the task.
QCoro::Task<> started(DesktopWindow& desktop, bool minimized) {
  co_await desktop.start(minimized);
}

TEST(DesktopPlugins, CloseHidesTheRealWindowAndQuitClosesItFromTheEventLoop) {
  HostWindow host;
  plugins::RecordingNotificationArea tray;
  DesktopWindow desktop(host.manager(), tray);
  auto start = started(desktop, false);
  ASSERT_TRUE(start.isReady());
  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(host.windowTitle(), "Larkspan");
  EXPECT_EQ(host.size(), QSize(1200, 800));
  EXPECT_EQ(host.minimumSize(), QSize(400, 600));

  // close() returns false when the close event was not accepted; the window is hidden all the
  // same, so hiding and closing are checked apart.
  EXPECT_FALSE(host.close()) << "closing is prevented";
  EXPECT_FALSE(host.isVisible()) << "the desktop window hid it";
  EXPECT_FALSE(host.closedForGood);
  EXPECT_FALSE(desktop.isFocused());

  tray.press(plugins::TrayIconEvent::LeftButtonDown);
  EXPECT_TRUE(host.isVisible());

  tray.choose(DesktopWindow::kQuitItem);
  EXPECT_FALSE(host.closedForGood) << "not inside the menu handler";
  // Quit leaves the real close to the event loop, so the window closes only in this pass and not
  // while choose() is still on the stack.
  QCoreApplication::processEvents();
  EXPECT_TRUE(host.closedForGood);
  EXPECT_FALSE(host.isVisible());
}

TEST(DesktopPlugins, WithoutPreventCloseAClosePassesThrough) {
  // No DesktopWindow is attached here, so nothing asks the manager to hold a close back.
  HostWindow host;
  host.manager().show();
  EXPECT_TRUE(host.close());
  EXPECT_TRUE(host.closedForGood);
}

TEST(DesktopPlugins, TheMenuReportsTheChosenIdAndMayBeRemovedFromInsideItsOwnHandler) {
  plugins::QtNotificationArea area(QDir::tempPath());
  struct Listener : plugins::NotificationAreaListener {
    plugins::NotificationArea* area = nullptr;
    QList<int> chosen;
    void onTrayIconEvent(plugins::TrayIconEvent) override {}
    void onTrayMenuItemChosen(int id) override {
      chosen.append(id);
      // Runs while the menu's own action is still emitting its signal, so the menu must survive
      // this call even though the area lets go of it.
      area->remove();  // what Quit does
    }
  } listener;
  listener.area = &area;
  area.addListener(&listener);
  area.setIcon("assets/desktop/missing.ico");  // a stand-in icon, not a failure
  area.setMenu(DesktopWindow::menuItems());
  QMenu* menu = area.menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "Open Larkspan");
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  menu->actions()[2]->trigger();
  EXPECT_EQ(listener.chosen, QList<int>{DesktopWindow::kQuitItem});
  EXPECT_EQ(area.menu(), nullptr);
  // Deferred deletes wait for an event loop, and this test runs none, so they are delivered by
  // hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesktopPlugins, TheIconIsMadeOnlyAfterTheShownWindowsFirstFrameAndNotOnceRemoved) {
  for (bool windowShown : {false, true}) {
    SCOPED_TRACE(windowShown);
    QWidget window;
    if (windowShown)
      window.show();
    plugins::QtNotificationArea area(QDir::tempPath());
    area.setToolTip("Larkspan");
    area.setIcon("assets/desktop/missing.ico");
    EXPECT_EQ(area.trayIcon(), nullptr) << "not before the window's first frame";
    // A window that was never shown gets no exposure, and waiting for one would only time out.
    if (windowShown) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QTRY_VERIFY(area.trayIcon() != nullptr);
    EXPECT_TRUE(area.trayIcon()->isVisible());
    // The tooltip was set before any icon existed, so it has to be kept and applied when the icon
    // is made.
    EXPECT_EQ(area.trayIcon()->toolTip(), "Larkspan");
    EXPECT_FALSE(area.trayIcon()->icon().isNull()) << "the stand-in";

    area.setToolTip("later");
    area.setIcon("assets/desktop/missing.ico");
    EXPECT_EQ(area.trayIcon()->toolTip(), "later") << "once made, at once";
  }

  plugins::QtNotificationArea removed(QDir::tempPath());
  removed.setIcon("assets/desktop/missing.ico");
  removed.remove();
  // Gives the event loop time to run a set-up still pending from setIcon(), which remove() must
  // have called off.
  QTest::qWait(20);
  EXPECT_EQ(removed.trayIcon(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The module goes on from the window's first frame to its first page (a zero timer, then posted events); the
// icon's set-up waits until that work is done rather than running between the two.
TEST(DesktopPlugins, TheIconWaitsForTheWorkThatFollowsTheFirstFrame) {
  QWidget window;
  window.show();
  plugins::QtNotificationArea area(QDir::tempPath());
  area.setIcon("assets/desktop/missing.ico");
  std::vector<bool> iconMadeBefore;  // at the continuation, then at the page it posts
  QTimer continuation;
  continuation.setSingleShot(true);
  // Notes whether the icon exists at the timer's turn, then again from a call queued behind it.
  QObject::connect(&continuation, &QTimer::timeout, [&] {
    iconMadeBefore.push_back(area.trayIcon() != nullptr);
    QMetaObject::invokeMethod(
        &window, [&] { iconMadeBefore.push_back(area.trayIcon() != nullptr); }, Qt::QueuedConnection);
  });
  ExposeWatcher startsOnExpose([&] { continuation.start(0); });
  // windowHandle() is null until show() has made the native window. The filter goes on before the
  // wait below, which runs the event loop.
  window.windowHandle()->installEventFilter(&startsOnExpose);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTRY_VERIFY(area.trayIcon() != nullptr);
  // Two entries prove that both steps ran, and two false values that the icon came after them.
  EXPECT_EQ(iconMadeBefore, (std::vector<bool>{false, false}));
}

TEST(DesktopPlugins, IconAssetsStayInsideTheAssetFolder) {
  for (const char* asset : {"assets/desktop/tray_icon.ico", "tray.ico"})
    EXPECT_TRUE(plugins::isAssetPathInside(asset));
  // In turn: empty, absolute, climbing out at once, climbing out after a folder, a dot segment, a
  // backslash, a drive letter and an empty segment.
  for (const char* asset : {"", "/etc/passwd", "../x.ico", "assets/../../x.ico", "assets/./x.ico",
                            "assets\\x.ico", "C:/x.ico", "assets//x.ico"}) {
    SCOPED_TRACE(asset);
    EXPECT_FALSE(plugins::isAssetPathInside(asset));
  }
  plugins::QtNotificationArea area(QDir::tempPath());
  EXPECT_THROW(area.setIcon("../x.ico"), std::invalid_argument);
}

TEST(DesktopPlugins, CentredOriginKeepsTheTitleBarOnTheDisplay) {
  const QRect available(100, 50, 1600, 1000);
  // Half the spare room is added to the display's corner: 100 + (1600 - 1200) / 2 = 300 and 50 +
  // (1000 - 800) / 2 = 150.
  EXPECT_EQ(plugins::centredOrigin(QSize(1200, 800), available), QPoint(300, 150));
  // Plain centring would give 100 - 200 = -100 and 50 - 100 = -50, off the display, so the origin
  // stops at the display's own corner.
  EXPECT_EQ(plugins::centredOrigin(QSize(2000, 1200), available), QPoint(100, 50));
}

}  // namespace
}  // namespace larkspan
