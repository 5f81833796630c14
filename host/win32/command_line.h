#pragma once

#include <string>
#include <vector>

namespace larkspan::host {

// Every argument of the process's command line after the program name, in order, as UTF-8. An argument that
// is not valid UTF-16 keeps its place as an empty text.
std::vector<std::string> CommandLineArgumentsUtf8();

// The UTF-8 form of a zero-terminated UTF-16 text. Null, empty and invalid texts give an empty text; only the
// first 32,767 units are converted.
std::string Utf16ToUtf8(const wchar_t* text);

}  // namespace larkspan::host
