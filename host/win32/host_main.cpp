#include "host/win32/host_main.h"

#include "engine/win32/canopy_win32.h"
#include "host/host_config.h"
#include "host/win32/canopy_window.h"
#include "host/win32/command_line.h"
#include "host/win32/console.h"
#include "host/win32/window_names.h"

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <string>

namespace larkspan::host {

namespace {

// Shows, restores and brings to the front the window of the instance that runs, if it has one yet. Nothing of
// this start's command line travels.
void RaiseRunningInstance() {
  const HWND running = FindWindowW(kWindowClassName, LARKSPAN_PRODUCT_NAME);
  if (running == nullptr)
    return;
  ShowWindow(running, SW_SHOW);
  ShowWindow(running, SW_RESTORE);
  SetForegroundWindow(running);
}

}  // namespace

int HostMain() {
  const std::wstring mutexName = std::wstring(LARKSPAN_APP_ID) + L".single";
  const HANDLE instanceMutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    RaiseRunningInstance();
    CloseHandle(instanceMutex);
    return 0;
  }

  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
    OpenDebugConsole();

  // The engine's plugins expect a single-threaded apartment on this thread before the engine exists.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  const canopy::win32::Project project =
      canopy::win32::Project::InDataFolder(L"data", CommandLineArgumentsUtf8());
  auto window = std::make_unique<CanopyWindow>(project);
  if (!window->OpenWindow(LARKSPAN_PRODUCT_NAME, WindowOrigin{10, 10}, WindowSize{1280, 720})) {
    window.reset();
    return 1;
  }
  window->SetExitOnClose(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  ReleaseMutex(instanceMutex);
  CloseHandle(instanceMutex);
  window.reset();
  return 0;
}

}  // namespace larkspan::host
