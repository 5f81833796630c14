/*
 * Windows entry point; the process exit code is whatever HostMain returns.
 */
#include "host/win32/host_main.h"

#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return larkspan::host::HostMain();
}
