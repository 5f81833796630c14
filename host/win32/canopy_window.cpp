#include "host/win32/canopy_window.h"

#include "host/win32/plugin_registrant.h"

namespace larkspan::host {

CanopyWindow::CanopyWindow(const canopy::win32::Project& project) : project(project) {}

CanopyWindow::~CanopyWindow() = default;

LRESULT CanopyWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (viewController) {
    // A result means the engine or one of its plugins consumed the message: it is theirs alone.
    if (std::optional<LRESULT> result =
            viewController->offerTopLevelMessage(window, message, wparam, lparam)) {
      return *result;
    }
  }
  if (message == WM_FONTCHANGE && viewController && viewController->engine() != nullptr) {
    viewController->engine()->reloadSystemFonts();
  }
  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

bool CanopyWindow::AfterCreate() {
  if (!Win32Window::AfterCreate())
    return false;

  const RECT frame = ClientBounds();
  viewController = std::make_unique<canopy::win32::ViewController>(frame.right - frame.left,
                                                                   frame.bottom - frame.top, project);
  if (viewController->engine() == nullptr || viewController->view() == nullptr)
    return false;

  RegisterPlatformPlugins(*viewController->engine());
  AttachContent(viewController->view()->nativeWindow());
  // The first frame does not show the window: showing it is the application module's decision.
  viewController->engine()->setNextFrameCallback([] {});
  viewController->forceRedraw();
  return true;
}

void CanopyWindow::BeforeDestroy() {
  if (viewController) {
    // Null before the engine ends, so messages sent while it tears down its view are not offered to it.
    std::unique_ptr<canopy::win32::ViewController> ending = std::move(viewController);
    ending.reset();
  }
}

}  // namespace larkspan::host
