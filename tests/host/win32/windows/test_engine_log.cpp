/*
 * Reads settings from the environment and appends records to a log whose path is looked up afresh
 * for each record, so no state is kept between calls.
 */
#include "test_engine_log.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace test_engine {

namespace {

std::wstring WideEnvironment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0)
    return {};
  std::wstring value(size, L'\0');
  // The first call's size counts the terminating null, this one's result does not: "view" gives 5,
  // then 4, so the resize drops the extra character.
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace

void Record(const std::string& line) {
  const std::wstring path = WideEnvironment(L"LARKSPAN_TEST_ENGINE_LOG");
  if (path.empty())
    return;
  // Binary mode keeps "\n" a single byte.
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr)
    return;
  std::fputs((line + "\n").c_str(), file);
  std::fclose(file);
}

std::string Environment(const wchar_t* name) {
  const std::wstring value = WideEnvironment(name);
  if (value.empty())
    return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, value.data(), int(value.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), int(value.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, since a negative char would index before kDigits; 0xE9 gives "e9".
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace test_engine
