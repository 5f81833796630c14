#pragma once

#include "engine/win32/canopy_win32.h"
#include "host/win32/win32_window.h"

#include <memory>

namespace larkspan::host {

// The host's top-level window: the engine's view is its only child, and every message is offered to the
// engine (and so to its plugins) before the window handles it. The window never shows itself; the application
// module does, through the window-management plugin.
class CanopyWindow : public Win32Window {
 public:
  explicit CanopyWindow(const canopy::win32::Project& project);
  ~CanopyWindow() override;

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  // Creates the view controller for the client area, registers the plugins and embeds the view.
  bool AfterCreate() override;

  // Destroys the view controller, which ends the engine.
  void BeforeDestroy() override;

 private:
  canopy::win32::Project project;
  // Declared after `project`, so a remaining controller is destroyed before the project copy.
  std::unique_ptr<canopy::win32::ViewController> viewController;
};

}  // namespace larkspan::host
