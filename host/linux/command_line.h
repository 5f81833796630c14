#pragma once

#include <QStringList>

namespace larkspan::host {

// Every argument after the program name, in order. An argument that is not valid UTF-8 keeps its place as an
// empty text.
QStringList commandLineArgumentsUtf8(int argc, const char* const* argv);

}  // namespace larkspan::host
