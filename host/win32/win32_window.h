#pragma once

#include <windows.h>

#include <string>

namespace larkspan::host {

struct WindowOrigin {
  int x = 0;
  int y = 0;
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

// A top-level window that scales with the DPI of its monitor and holds one child window as its content.
// Main thread only. The window class is registered on the first open and unregistered when the last
// Win32Window object goes away.
class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, at `origin` with `size` in 96-dpi units scaled to the DPI of the monitor
  // nearest the origin. Drops a window this object had before. True when the window exists and AfterCreate
  // succeeded.
  bool OpenWindow(const std::wstring& title, const WindowOrigin& origin, const WindowSize& size);

  // Runs BeforeDestroy and destroys the window, if there is one.
  void DiscardWindow();

  RECT ClientBounds() const;

  // Makes `content` the window's only child, filling the client area, with the keyboard focus.
  void AttachContent(HWND content);

  // Whether destroying the window ends the message loop.
  void SetExitOnClose(bool exitOnClose);

  HWND GetHandle() const { return windowHandle; }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  // Every message of the window after WM_NCCREATE. Handled messages return 0; others go to DefWindowProcW.
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Runs once the window exists; false makes OpenWindow fail.
  virtual bool AfterCreate();

  // Runs before the window is destroyed (and on WM_DESTROY).
  virtual void BeforeDestroy();

 private:
  bool exitOnClose = false;
  HWND windowHandle = nullptr;  // null before creation and from WM_DESTROY on
  HWND contentHandle = nullptr;
};

}  // namespace larkspan::host
