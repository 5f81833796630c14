/*
 * Creates, sizes and ends a top-level window and routes its messages to the C++ object behind it.
 * OpenWindow passes the object to CreateWindowExW; WindowProcedure stores it with the window
 * during WM_NCCREATE and then forwards later messages to the virtual HandleWindowMessage, where a
 * derived class can step in first. AfterCreate and BeforeDestroy bracket the life of the content.
 * A count of live objects decides when the shared window class is unregistered, on both the
 * DiscardWindow and the WM_DESTROY path.
 */
#include "host/win32/win32_window.h"

#include "engine/win32/canopy_win32.h"
#include "host/win32/resources/resource.h"
#include "host/win32/system_theme.h"
#include "host/win32/window_names.h"

namespace larkspan::host {

namespace {

// Live Win32Window objects. Main thread only, like everything of the window classes.
int activeWindowCount = 0;

// Whether the one window class of the program is registered.
class WindowClassRegistry {
 public:
  static WindowClassRegistry& Get() {
    static WindowClassRegistry registry;
    return registry;
  }

  const wchar_t* ClassName() {
    if (!registered_) {
      WNDCLASSW windowClass{};
      windowClass.style = CS_HREDRAW | CS_VREDRAW;
      windowClass.lpfnWndProc = Win32Window::WindowProcedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      windowClass.lpszClassName = kWindowClassName;
      RegisterClassW(&windowClass);
      registered_ = true;
    }
    return kWindowClassName;
  }

  // Unregisters even when the flag is already clear: an unregistration inside WM_DESTROY fails because the
  // window still exists, and the one after DestroyWindow returned must then still happen.
  void Unregister() {
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
    // Cleared so that a later open registers the class again.
    registered_ = false;
  }

 private:
  WindowClassRegistry() = default;
  bool registered_ = false;
};

// The cast cuts off fractions: at 120 dpi the scale is 1.25, so 10 becomes 12 and 1280 becomes
// 1600.
int Scaled(int value, double scale) {
  return static_cast<int>(value * scale);
}

// Lets Windows scale the title bar and borders with the monitor's DPI where the system offers it.
void EnableNonClientScalingWhereOffered(HWND window) {
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (user32 == nullptr)
    return;
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  // Looked up at run time, so the program still starts where User32 lacks this function.
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr)
    enable(window);
  FreeLibrary(user32);
}

void FillClientArea(HWND window, HWND content) {
  RECT bounds;
  GetClientRect(window, &bounds);
  MoveWindow(content, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

}  // namespace

Win32Window::Win32Window() {
  ++activeWindowCount;
}

Win32Window::~Win32Window() {
  // Counted down before DiscardWindow, which unregisters the class only at zero. Virtual calls
  // from this destructor reach the versions of this class, so a derived class must release its own
  // content itself.
  --activeWindowCount;
  DiscardWindow();
}

bool Win32Window::OpenWindow(const std::wstring& title, const WindowOrigin& origin, const WindowSize& size) {
  DiscardWindow();
  const wchar_t* windowClass = WindowClassRegistry::Get().ClassName();

  // The origin picks the monitor as it is given, unscaled.
  const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const double scale = canopy::win32::monitorDpi(monitor) / 96.0;

  const HWND window =
      CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, Scaled(origin.x, scale),
                      Scaled(origin.y, scale), Scaled(size.width, scale), Scaled(size.height, scale), nullptr,
                      nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr)
    return false;

  ApplySystemTheme(window);
  return AfterCreate();
}

void Win32Window::DiscardWindow() {
  // Runs even when no window exists, as on the first open, and WM_DESTROY runs it again, so
  // overrides must accept having nothing left to release.
  BeforeDestroy();
  if (windowHandle != nullptr) {
    DestroyWindow(windowHandle);
    windowHandle = nullptr;
  }
  if (activeWindowCount == 0)
    WindowClassRegistry::Get().Unregister();
}

RECT Win32Window::ClientBounds() const {
  RECT bounds{};
  GetClientRect(windowHandle, &bounds);
  return bounds;
}

void Win32Window::AttachContent(HWND content) {
  contentHandle = content;
  SetParent(content, windowHandle);
  FillClientArea(windowHandle, content);
  SetFocus(content);
}

void Win32Window::SetExitOnClose(bool exitOnClose) {
  this->exitOnClose = exitOnClose;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScalingWhereOffered(window);
    // Set before CreateWindowExW returns, so handlers of later creation messages can already use
    // the handle.
    self->windowHandle = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO, for one) find no object yet.
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->HandleWindowMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so a DiscardWindow call made from here on does not destroy the same window
      // again.
      windowHandle = nullptr;
      BeforeDestroy();
      // Zero only while the last object's destructor runs; after an ordinary close the object
      // still counts and the class stays registered.
      if (activeWindowCount == 0)
        WindowClassRegistry::Get().Unregister();
      if (exitOnClose)
        PostQuitMessage(0);
      return 0;

    case WM_SIZE:
      // Null until AttachContent, so a size message during creation has nothing to fit.
      if (contentHandle != nullptr)
        FillClientArea(window, contentHandle);
      return 0;

    case WM_ACTIVATE:
      if (contentHandle != nullptr)
        SetFocus(contentHandle);
      return 0;

    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The new size brings a WM_SIZE, which fits the content to the changed client area.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::AfterCreate() {
  return true;
}

void Win32Window::BeforeDestroy() {}

}  // namespace larkspan::host
