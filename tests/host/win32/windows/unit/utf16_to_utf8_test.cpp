/*
 * Checks the conversion of UTF-16 text to UTF-8 at its edges. A table of named texts runs through
 * one parameterised test, and two plain tests cover the null pointer and the length limit. Invalid
 * input is expected to give empty text, not replacement characters.
 */
#include "host/win32/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan::host {
namespace {

struct Conversion {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  std::wstring input;
  std::string expected;
};

class Utf16ToUtf8Test : public ::testing::TestWithParam<Conversion> {};

TEST_P(Utf16ToUtf8Test, Converts) {
  EXPECT_EQ(Utf16ToUtf8(GetParam().input.c_str()), GetParam().expected);
}

// In SurrogatePair, D83C and DF3C combine to U+1F33C, which takes the four bytes F0 9F 8C BC.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16ToUtf8Test,
    ::testing::Values(Conversion{"Empty", L"", ""}, Conversion{"Ascii", L"--minimized", "--minimized"},
                      Conversion{"TwoByte", L"h\u00e9", "h\xc3\xa9"},
                      Conversion{"SurrogatePair", std::wstring{L'a', wchar_t(0xD83C), wchar_t(0xDF3C)},
                                 "a\xf0\x9f\x8c\xbc"},
                      // An unpaired surrogate anywhere makes the whole text invalid.
                      Conversion{"LoneHigh", std::wstring{L'x', wchar_t(0xD800), L'y'}, ""},
                      Conversion{"LoneLow", std::wstring{wchar_t(0xDC00)}, ""},
                      Conversion{"HighAtEnd", std::wstring{L'a', L'b', wchar_t(0xD83C)}, ""},
                      Conversion{"SwappedPair", std::wstring{wchar_t(0xDF3C), wchar_t(0xD83C)}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, NullGivesEmptyText) {
  EXPECT_EQ(Utf16ToUtf8(nullptr), "");
}

TEST(Utf16ToUtf8, ConvertsAtMost32767Units) {
  // 0x7FFF is 32767, so the first text fits exactly; the second loses its last 7233 units.
  EXPECT_EQ(Utf16ToUtf8(std::wstring(0x7FFF, L'a').c_str()), std::string(0x7FFF, 'a'));
  EXPECT_EQ(Utf16ToUtf8(std::wstring(40000, L'a').c_str()), std::string(0x7FFF, 'a'));
}

}  // namespace
}  // namespace larkspan::host
