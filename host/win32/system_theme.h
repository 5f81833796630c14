#pragma once

#include <windows.h>

namespace larkspan::host {

// Makes the title bar of `window` dark or light after the user's app theme (the per-user AppsUseLightTheme
// value). Leaves it as it is when the value cannot be read.
void ApplySystemTheme(HWND window);

}  // namespace larkspan::host
