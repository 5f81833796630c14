#pragma once

#include <QStringList>

#include <functional>

namespace larkspan::host {

// The runner from a constructed QApplication to the exit code: 0 after the window was closed or when another
// instance was asked to show itself; 1 when the window or the engine's view cannot be created.
// `beforeEventLoop` runs once the module has started, right before the event loop (and so before the
// window's first frame and the module's first text).
int runnerMain(const QStringList& arguments, const std::function<void()>& beforeEventLoop = {});

}  // namespace larkspan::host
