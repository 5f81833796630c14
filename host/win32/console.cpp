#include "host/win32/console.h"

#include "engine/win32/canopy_win32.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

namespace larkspan::host {

void OpenDebugConsole() {
  if (!AllocConsole())
    return;
  if (std::freopen("CONOUT$", "w", stdout) == nullptr)
    _dup2(_fileno(stdout), 1);
  if (std::freopen("CONOUT$", "w", stderr) == nullptr)
    _dup2(_fileno(stdout), 2);
  // The C++ streams and the engine library each hold their own view of the standard streams.
  std::ios::sync_with_stdio();
  canopy::win32::resyncOutputStreams();
}

}  // namespace larkspan::host
