#pragma once

namespace larkspan::host {

// The class of the host's top-level window. A second start finds the running window by this class and the
// product name as its title, so both stay fixed.
inline constexpr wchar_t kWindowClassName[] = L"CANOPY_RUNNER_WIN32_WINDOW";

}  // namespace larkspan::host
