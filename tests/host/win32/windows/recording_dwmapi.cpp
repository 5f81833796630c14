// Takes the place of dwmapi.dll beside the host program in the Wine tests (Wine is told to prefer it) and
// records each window attribute the host sets: "dwm-attribute <window> <attribute> <value>".

#include "test_engine_log.h"

#include <windows.h>

#include <cstdio>

extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  char line[96];
  const long long shown = size == sizeof(DWORD) && value != nullptr ? *static_cast<const DWORD*>(value) : -1;
  std::snprintf(line, sizeof(line), "dwm-attribute %llx %lu %lld",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), attribute, shown);
  test_engine::Record(line);
  return S_OK;
}
