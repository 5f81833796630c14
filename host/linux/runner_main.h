#pragma once

#include <QStringList>

namespace larkspan::host {

// The runner from a constructed QApplication to the exit code: 0 after the window was closed or when another
// instance was asked to show itself; 1 when the window or the engine's view cannot be created.
int runnerMain(const QStringList& arguments);

}  // namespace larkspan::host
