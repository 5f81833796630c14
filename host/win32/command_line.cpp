#include "host/win32/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace larkspan::host {

namespace {
// The longest text Windows hands a program; nothing longer reaches us from a command line.
constexpr size_t kMaxUnits = 0x7FFF;
}  // namespace

std::vector<std::string> CommandLineArgumentsUtf8() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr)
    return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(Utf16ToUtf8(argv[i]));
  LocalFree(argv);
  return arguments;
}

std::string Utf16ToUtf8(const wchar_t* text) {
  if (text == nullptr)
    return {};
  const int length = static_cast<int>(wcsnlen(text, kMaxUnits));
  // WC_ERR_INVALID_CHARS: an unpaired surrogate fails the conversion instead of becoming U+FFFD.
  const int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size == 0)
    return {};
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, converted.data(), size, nullptr,
                          nullptr) == 0) {
    return {};
  }
  return converted;
}

}  // namespace larkspan::host
