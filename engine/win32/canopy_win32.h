#pragma once

// The engine's embedding interface as the Windows host program sees it: plain C++ over Win32 types, no
// toolkit. The product links the engine library that implements it; the host's tests link a recording
// stand-in with the same contract. Everything here is called on the thread that runs the host's message loop.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace canopy::win32 {

// What the engine runs. Relative paths are resolved by the engine against the folder of the running program.
struct Project {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring modulePath;
  std::string entrypoint;                        // empty: the application module's `main`
  std::vector<std::string> entrypointArguments;  // UTF-8, in order, handed to the entry point

  // The standard layout inside a data folder: "<data>\canopy_assets", "<data>\icudtl.dat", "<data>\app.so".
  static Project InDataFolder(const std::wstring& dataFolder, std::vector<std::string> arguments) {
    Project project;
    project.assetsPath = dataFolder + L"\\canopy_assets";
    project.icuDataPath = dataFolder + L"\\icudtl.dat";
    project.modulePath = dataFolder + L"\\app.so";
    project.entrypointArguments = std::move(arguments);
    return project;
  }
};

// What a plugin's registration function receives: the plugin's handle on the engine, its view and the
// top-level window. Defined by the engine library; the host only passes it on.
class PluginRegistrar;

// A running engine. Owned by its view controller and valid as long as the controller.
class Engine {
 public:
  // The system's font set changed; the engine drops what it cached of it.
  virtual void reloadSystemFonts() = 0;

  // The registrar for the plugin `name`, made on first request; the same registrar for the same name.
  virtual PluginRegistrar* registrarForPlugin(const std::string& name) = 0;

  // Runs `callback` once, after the engine has produced its next frame. Replaces a callback still pending.
  virtual void setNextFrameCallback(std::function<void()> callback) = 0;

 protected:
  ~Engine() = default;
};

// The engine's view: a child window the host embeds in its top-level window.
class View {
 public:
  virtual HWND nativeWindow() const = 0;

 protected:
  ~View() = default;
};

// Owns an engine and its view. Constructing one creates the engine on the project, starts the application
// module and makes a view of width x height physical pixels; destroying it destroys the view and ends the
// engine. When the engine or the view cannot be made, `engine()` or `view()` is null and the reason went to
// the error stream.
class ViewController {
 public:
  ViewController(int width, int height, const Project& project);
  ~ViewController();

  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const;
  View* view() const;

  // Offers a message of the host's top-level window to the engine and its plugins. A result means they
  // consumed it and the host must return exactly that result and do nothing else; nullopt leaves it to the
  // host.
  std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Makes the engine draw a frame now, even when nothing changed.
  void forceRedraw();

  class Internals;  // defined by the engine library

 private:
  std::unique_ptr<Internals> internals_;
};

// The DPI of `monitor` (96 is 100 %). Works before any engine exists.
UINT monitorDpi(HMONITOR monitor);

// Points the library's output streams at the process's standard output and error again, after the host opened
// a console of its own.
void resyncOutputStreams();

}  // namespace canopy::win32
