/*
 * Drives real windows on the test's own thread and checks the base window's life from opening to
 * unregistering its class. A small subclass counts the hooks the base calls, while helper
 * functions read the class, the message queue and child positions straight from Windows. The
 * window class and the message queue are shared by the whole run, so a test that depends on them
 * must start from a known state and leave none of its windows behind.
 */
#include "host/win32/win32_window.h"
#include "host/win32/window_names.h"

#include <gtest/gtest.h>

namespace larkspan::host {
namespace {

// Counts the hook calls and reports success from AfterCreate, so a test sees how often the base
// class called each hook.
class RecordingWindow : public Win32Window {
 public:
  int afterCreateCalls = 0;
  int beforeDestroyCalls = 0;

 protected:
  bool AfterCreate() override {
    ++afterCreateCalls;
    return true;
  }
  void BeforeDestroy() override { ++beforeDestroyCalls; }
};

// The lookup by name in this module succeeds only while the class is registered; the data it fills
// in is not used.
bool ClassRegistered() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &windowClass) != FALSE;
}

// Empties the thread's message queue; true when a quit message was in it.
bool DrainQuitMessage() {
  bool quit = false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A quit message belongs to the thread and has no window to go to, so it is noted, not
    // dispatched, and draining goes on behind it.
    if (message.message == WM_QUIT) {
      quit = true;
    } else {
      DispatchMessageW(&message);
    }
  }
  return quit;
}

RECT ChildRectInParent(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  // GetWindowRect answers in screen coordinates. Mapping the rectangle's two corners into the
  // parent's client area makes it comparable with ClientBounds.
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void ExpectSameRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST(Win32Window, TheClassCarriesTheProgramIcon) {
  // The test program carries the host's resources, so the class finds the icon the way larkspan.exe does.
  RecordingWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Icon", {10, 10}, {400, 300}));
  EXPECT_NE(GetClassLongPtrW(window.GetHandle(), GCLP_HICON), 0);
}

TEST(Win32Window, ContentFillsTheClientAreaAndFollowsResizes) {
  RecordingWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Content", {10, 10}, {400, 300}));
  // Starts 5 by 5 under the message-only parent, so both the parent and the size checked below can
  // only come from AttachContent.
  const HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, HWND_MESSAGE,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(content, nullptr);

  window.AttachContent(content);
  EXPECT_EQ(GetParent(content), window.GetHandle());
  ExpectSameRect(ChildRectInParent(content), window.ClientBounds());

  // The window gets its size message before SetWindowPos returns, so the content can be checked
  // without pumping. The 640 is the outer width; asking for more than 500 inside leaves room for
  // the borders.
  SetWindowPos(window.GetHandle(), nullptr, 0, 0, 640, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(window.ClientBounds().right, 500);
  ExpectSameRect(ChildRectInParent(content), window.ClientBounds());
}

TEST(Win32Window, DpiChangeMovesTheWindowToTheSuggestedRectangle) {
  RecordingWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Dpi", {10, 10}, {400, 300}));
  // The suggestion is 700 by 450 at (30, 40), so the frame must end at (730, 490); the size is
  // taken as given and not scaled again.
  RECT suggested{30, 40, 30 + 700, 40 + 450};
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);
  RECT frame;
  GetWindowRect(window.GetHandle(), &frame);
  ExpectSameRect(frame, suggested);
}

TEST(Win32Window, DestroyingTheWindowEndsTheLoopOnlyWhenExitOnClose) {
  for (bool exitOnClose : {false, true}) {
    SCOPED_TRACE(exitOnClose ? "exit on close" : "no exit on close");
    // Takes out a quit message left by earlier work on this thread, which would otherwise be
    // counted for this window.
    DrainQuitMessage();
    RecordingWindow window;
    ASSERT_TRUE(window.OpenWindow(L"Destroy", {10, 10}, {400, 300}));
    window.SetExitOnClose(exitOnClose);
    // The count is compared with its value after opening, so calls made during opening do not
    // matter.
    const int beforeDestroyCalls = window.beforeDestroyCalls;

    DestroyWindow(window.GetHandle());
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(window.beforeDestroyCalls, beforeDestroyCalls + 1);
    // The quit message is posted, so it is found by draining the queue after DestroyWindow has
    // returned.
    EXPECT_EQ(DrainQuitMessage(), exitOnClose);
  }
}

TEST(Win32Window, ReopeningDiscardsThePreviousWindow) {
  RecordingWindow window;
  ASSERT_TRUE(window.OpenWindow(L"First", {10, 10}, {400, 300}));
  const HWND first = window.GetHandle();
  ASSERT_TRUE(window.OpenWindow(L"Second", {20, 20}, {400, 300}));
  // The old handle must be dead, not just forgotten, or the first window would stay on screen
  // without an owner.
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(window.GetHandle()));
  EXPECT_EQ(window.afterCreateCalls, 2);
}

TEST(Win32Window, TheClassIsRegisteredWhileAnyWindowObjectLives) {
  // Held by pointers so that the test decides which object ends first, and when, relative to its
  // window.
  auto first = std::make_unique<RecordingWindow>();
  auto second = std::make_unique<RecordingWindow>();
  ASSERT_TRUE(first->OpenWindow(L"First", {10, 10}, {400, 300}));
  ASSERT_TRUE(second->OpenWindow(L"Second", {10, 10}, {400, 300}));
  ASSERT_TRUE(ClassRegistered());

  first.reset();
  EXPECT_TRUE(ClassRegistered());
  EXPECT_TRUE(IsWindow(second->GetHandle()));

  // The last window destroyed in the loop, its object after it: the object's end unregisters the class.
  DestroyWindow(second->GetHandle());
  second.reset();
  EXPECT_FALSE(ClassRegistered());

  // A later window registers it again; its object going while the window exists still unregisters it.
  {
    RecordingWindow third;
    EXPECT_TRUE(third.OpenWindow(L"Third", {10, 10}, {400, 300}));
    EXPECT_TRUE(ClassRegistered());
  }
  EXPECT_FALSE(ClassRegistered());
}

}  // namespace
}  // namespace larkspan::host
