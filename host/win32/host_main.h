#pragma once

namespace larkspan::host {

// The whole life of the host program, from the single-instance guard to the end of the message loop. Returns
// the exit code: 0 after the window was destroyed or when another instance was raised, 1 when the window or
// the engine's view cannot be created.
int HostMain();

}  // namespace larkspan::host
