#pragma once

namespace larkspan::host {

// Opens a console of the process's own and sends standard output and error there, for a debugger session
// started without a parent console. Does nothing when no console can be had.
void OpenDebugConsole();

}  // namespace larkspan::host
