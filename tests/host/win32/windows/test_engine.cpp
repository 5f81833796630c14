// A stand-in for the engine library, with the same contract, for the Windows host's tests. It records what
// the host asks of it (one line each, see test_engine_log.h) and takes its behaviour from the environment:
//
//   LARKSPAN_TEST_ENGINE_LOG      the file the records go to
//   LARKSPAN_TEST_ENGINE_DPI      the DPI of every monitor (default 96)
//   LARKSPAN_TEST_ENGINE_FAIL     "view": the view cannot be created
//   LARKSPAN_TEST_ENGINE_CONSUME  "message=result,...": top-level messages the engine consumes, and its
//   answer LARKSPAN_TEST_MODULE          what the application module does when it starts, a comma list of
//                                 "show" (shows the window), "destroy" (destroys it) and "prevent-close"
//                                 (consumes WM_CLOSE, as the window-management plugin does for a module that
//                                 prevents closing)
//
// The "module" runs from the message loop after the host has registered its plugins, as a real one does. A
// posted LarkspanTestModule.Destroy message (a registered message) makes it destroy the window, the way a
// module ends the program through the window-management plugin.

#include "engine/win32/canopy_win32.h"
#include "test_engine_internals.h"
#include "test_engine_log.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace canopy::win32 {

namespace {

constexpr wchar_t kViewClassName[] = L"LarkspanTestEngineView";
constexpr UINT kRunModule = WM_APP + 1;
constexpr UINT kProduceFrame = WM_APP + 2;

bool ListHas(const std::string& list, const std::string& word) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item == word)
      return true;
  }
  return false;
}

// "16=0,0x1D=7" -> {16: 0, 29: 7}
std::map<UINT, LRESULT> ConsumedMessages(const std::string& list) {
  std::map<UINT, LRESULT> consumed;
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    const size_t equals = item.find('=');
    if (equals == std::string::npos)
      continue;
    consumed[UINT(std::strtoul(item.substr(0, equals).c_str(), nullptr, 0))] =
        LRESULT(std::strtoll(item.substr(equals + 1).c_str(), nullptr, 0));
  }
  return consumed;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty())
    return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), converted.data(), size, nullptr, nullptr);
  return converted;
}

std::string HandleText(HWND window) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

UINT DestroyRequestMessage() {
  static const UINT message = RegisterWindowMessageW(L"LarkspanTestModule.Destroy");
  return message;
}

}  // namespace

class ViewController::Internals final : public Engine, public View {
 public:
  Internals(int width, int height, const Project& project)
      : arguments_(project.entrypointArguments),
        module_(test_engine::Environment(L"LARKSPAN_TEST_MODULE")),
        consumed_(ConsumedMessages(test_engine::Environment(L"LARKSPAN_TEST_ENGINE_CONSUME"))) {
    test_engine::Record("view-controller " + std::to_string(width) + " " + std::to_string(height));
    test_engine::Record("project-assets " + Utf8(project.assetsPath));
    test_engine::Record("project-icu " + Utf8(project.icuDataPath));
    test_engine::Record("project-module " + Utf8(project.modulePath));
    test_engine::Record("project-entrypoint " + project.entrypoint);
    if (ListHas(test_engine::Environment(L"LARKSPAN_TEST_ENGINE_FAIL"), "view")) {
      test_engine::Record("view-creation-failed");
      std::fputs("test engine: the view cannot be created (LARKSPAN_TEST_ENGINE_FAIL=view)\n", stderr);
      return;
    }
    RegisterViewClass();
    // Parked under the message-only window until the host makes it the child of its top-level window.
    view_ = CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                            height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    if (view_ == nullptr) {
      test_engine::Record("view-creation-failed");
      return;
    }
    test_engine::Record("view " + HandleText(view_));
    PostMessageW(view_, kRunModule, 0, 0);
  }

  ~Internals() {
    if (view_ != nullptr && IsWindow(view_)) {
      SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
      DestroyWindow(view_);
    }
    test_engine::Record("engine-ended");
  }

  bool Running() const { return view_ != nullptr; }

  // Engine
  void reloadSystemFonts() override { test_engine::Record("reload-system-fonts"); }

  PluginRegistrar* registrarForPlugin(const std::string& name) override {
    test_engine::Record("registrar " + name);
    auto& registrar = registrars_[name];
    if (!registrar)
      registrar = std::make_unique<PluginRegistrar>(PluginRegistrar{name});
    return registrar.get();
  }

  void setNextFrameCallback(std::function<void()> callback) override {
    test_engine::Record("next-frame-callback-set");
    nextFrame_ = std::move(callback);
  }

  // View
  HWND nativeWindow() const override { return view_; }

  std::optional<LRESULT> Offer(HWND window, UINT message) {
    if (message == DestroyRequestMessage()) {
      test_engine::Record("module-destroys-window");
      DestroyWindow(window);  // ends this engine: nothing of it may be touched after this
      return 0;
    }
    if (message == WM_CLOSE && ListHas(module_, "prevent-close")) {
      test_engine::Record("close-prevented");
      return 0;
    }
    if (auto it = consumed_.find(message); it != consumed_.end()) {
      test_engine::Record("consumed " + std::to_string(message) + " " + std::to_string(it->second));
      return it->second;
    }
    return std::nullopt;
  }

  void ForceRedraw() {
    test_engine::Record("force-redraw");
    PostMessageW(view_, kProduceFrame, 0, 0);
  }

 private:
  static void RegisterViewClass() {
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = ViewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClassName;
    RegisterClassW(&viewClass);  // fails harmlessly when a previous engine registered it
  }

  static LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Internals*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Internals*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      switch (message) {
        case kRunModule:
          self->RunModule();  // may end this engine
          return 0;
        case kProduceFrame:
          self->ProduceFrame();
          return 0;
        case WM_PAINT: {
          PAINTSTRUCT paint;
          HDC dc = BeginPaint(window, &paint);
          HBRUSH dark = CreateSolidBrush(RGB(0x1B, 0x15, 0x35));
          FillRect(dc, &paint.rcPaint, dark);
          DeleteObject(dark);
          EndPaint(window, &paint);
          return 0;
        }
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void RunModule() {
    test_engine::Record("module-start");
    test_engine::Record("module-argument-count " + std::to_string(arguments_.size()));
    for (const std::string& argument : arguments_)
      test_engine::Record("module-argument " + test_engine::Hex(argument));
    const HWND window = GetAncestor(view_, GA_ROOT);
    test_engine::Record("module-window " + HandleText(window));
    if (ListHas(module_, "show")) {
      test_engine::Record("module-shows-window");
      ShowWindow(window, SW_SHOW);
    }
    if (ListHas(module_, "destroy")) {
      test_engine::Record("module-destroys-window");
      DestroyWindow(window);  // ends this engine: nothing of it may be touched after this
    }
  }

  void ProduceFrame() {
    test_engine::Record("frame");
    if (!nextFrame_)
      return;
    std::function<void()> callback = std::move(nextFrame_);
    nextFrame_ = nullptr;
    callback();
    test_engine::Record("next-frame-callback-ran");
  }

  std::vector<std::string> arguments_;
  std::string module_;
  std::map<UINT, LRESULT> consumed_;
  HWND view_ = nullptr;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  std::function<void()> nextFrame_;
};

ViewController::ViewController(int width, int height, const Project& project)
    : internals_(std::make_unique<Internals>(width, height, project)) {}

ViewController::~ViewController() = default;

Engine* ViewController::engine() const {
  return internals_->Running() ? internals_.get() : nullptr;
}

View* ViewController::view() const {
  return internals_->Running() ? internals_.get() : nullptr;
}

std::optional<LRESULT> ViewController::offerTopLevelMessage(HWND window, UINT message, WPARAM, LPARAM) {
  return internals_->Offer(window, message);
}

void ViewController::forceRedraw() {
  internals_->ForceRedraw();
}

UINT monitorDpi(HMONITOR) {
  const std::string configured = test_engine::Environment(L"LARKSPAN_TEST_ENGINE_DPI");
  const UINT dpi = configured.empty() ? 96 : UINT(std::strtoul(configured.c_str(), nullptr, 10));
  test_engine::Record("dpi " + std::to_string(dpi));
  return dpi;
}

void resyncOutputStreams() {
  test_engine::Record("resync-output-streams");
}

}  // namespace canopy::win32
