#pragma once

#include <string>

namespace test_engine {

// Appends `line` to the file the environment variable LARKSPAN_TEST_ENGINE_LOG names. Each line is written
// and closed at once, so a process that crashes or is killed loses nothing and other writers interleave by
// line.
void Record(const std::string& line);

// The value of an environment variable as UTF-8, empty when unset.
std::string Environment(const wchar_t* name);

// Text as the log writes it: the bytes in hex, so any text round-trips exactly.
std::string Hex(const std::string& bytes);

}  // namespace test_engine
