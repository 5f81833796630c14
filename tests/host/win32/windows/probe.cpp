// Looks at and pokes the host's window from outside, as another program (or the user) would, for the Wine
// tests. Runs its commands in order and prints one line per result:
//
//   wait-window <ms>          until the host's window exists            -> "window <handle>" or "window none"
//   wait-visible <ms>         until it is visible                       -> "visible 0|1"
//   wait-gone <ms>            until it no longer exists                 -> "gone 0|1"
//   state                     the window as others see it               -> "state key=value ..."
//   post <message>            posts a message (a number, or the name of a registered message)
//   minimize                  minimises the window
//   hold-mutex <name>         creates and owns a named mutex until the probe ends
//   run <program> <tail>      starts <program> with the command-line tail <tail> (\uXXXX stands for a UTF-16
//                             unit, so unpaired surrogates can be passed) and waits for it -> "exit <code>"
//
// The window is found the way a second start finds it: by its class and title.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClassName[] = L"CANOPY_RUNNER_WIN32_WINDOW";
constexpr wchar_t kTitle[] = L"Larkspan";
constexpr DWORD kRunTimeoutMs = 30000;

HWND Find() {
  return FindWindowW(kClassName, kTitle);
}

unsigned long long HandleValue(HWND window) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window));
}

template <typename Done>
bool WaitFor(DWORD timeoutMs, Done done) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() >= deadline)
      return false;
    Sleep(20);
  }
  return true;
}

BOOL CALLBACK CollectDescendant(HWND descendant, LPARAM descendants) {
  reinterpret_cast<std::vector<HWND>*>(descendants)->push_back(descendant);
  return TRUE;
}

void PrintState() {
  const HWND window = Find();
  if (window == nullptr) {
    std::printf("state found=0\n");
    return;
  }
  RECT frame;
  GetWindowRect(window, &frame);
  RECT client;
  GetClientRect(window, &client);
  std::vector<HWND> descendants;
  EnumChildWindows(window, CollectDescendant, reinterpret_cast<LPARAM>(&descendants));
  std::vector<HWND> children;
  for (HWND child : descendants) {
    if (GetAncestor(child, GA_PARENT) == window)
      children.push_back(child);
  }
  std::printf(
      "state found=1 handle=%llx visible=%d iconic=%d foreground=%d x=%ld y=%ld width=%ld height=%ld "
      "client-width=%ld client-height=%ld children=%zu icon=%d",
      HandleValue(window), IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0,
      GetForegroundWindow() == window ? 1 : 0, frame.left, frame.top, frame.right - frame.left,
      frame.bottom - frame.top, client.right - client.left, client.bottom - client.top, children.size(),
      GetClassLongPtrW(window, GCLP_HICON) != 0 ? 1 : 0);
  if (children.size() == 1) {
    RECT child;
    GetWindowRect(children[0], &child);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&child), 2);
    std::printf(" child=%llx child-x=%ld child-y=%ld child-width=%ld child-height=%ld",
                HandleValue(children[0]), child.left, child.top, child.right - child.left,
                child.bottom - child.top);
  }
  std::printf("\n");
}

UINT MessageNamed(const wchar_t* text) {
  wchar_t* end = nullptr;
  const unsigned long number = std::wcstoul(text, &end, 0);
  if (end != text && *end == L'\0')
    return UINT(number);
  return RegisterWindowMessageW(text);
}

std::wstring Unescaped(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6) {
      out.push_back(wchar_t(std::wcstoul(std::wstring(p + 2, 4).c_str(), nullptr, 16)));
      p += 5;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

void Run(const wchar_t* program, const wchar_t* tail) {
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" " + Unescaped(tail);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("exit cannot-start %lu\n", GetLastError());
    return;
  }
  if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    std::printf("exit timeout\n");
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<HANDLE> mutexes;
  for (int i = 1; i < argc; ++i) {
    const std::wstring command = argv[i];
    auto operand = [&]() -> const wchar_t* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "probe: %ls needs an operand\n", command.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (command == L"wait-window") {
      const DWORD timeout = DWORD(std::wcstoul(operand(), nullptr, 10));
      if (WaitFor(timeout, [] { return Find() != nullptr; })) {
        std::printf("window %llx\n", HandleValue(Find()));
      } else {
        std::printf("window none\n");
      }
    } else if (command == L"wait-visible") {
      const DWORD timeout = DWORD(std::wcstoul(operand(), nullptr, 10));
      std::printf("visible %d\n", WaitFor(timeout, [] { return IsWindowVisible(Find()) != FALSE; }) ? 1 : 0);
    } else if (command == L"wait-gone") {
      const DWORD timeout = DWORD(std::wcstoul(operand(), nullptr, 10));
      std::printf("gone %d\n", WaitFor(timeout, [] { return Find() == nullptr; }) ? 1 : 0);
    } else if (command == L"state") {
      PrintState();
    } else if (command == L"post") {
      const UINT message = MessageNamed(operand());
      std::printf("posted %d\n", PostMessageW(Find(), message, 0, 0) ? 1 : 0);
    } else if (command == L"minimize") {
      ShowWindow(Find(), SW_MINIMIZE);
      std::printf("iconic %d\n", WaitFor(5000, [] { return IsIconic(Find()) != FALSE; }) ? 1 : 0);
    } else if (command == L"hold-mutex") {
      const HANDLE mutex = CreateMutexW(nullptr, TRUE, operand());
      std::printf("mutex %d\n", mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS ? 1 : 0);
      mutexes.push_back(mutex);
    } else if (command == L"run") {
      const wchar_t* program = operand();
      Run(program, operand());
    } else {
      std::fprintf(stderr, "probe: unknown command %ls\n", command.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  for (HANDLE mutex : mutexes)
    CloseHandle(mutex);
  return 0;
}
