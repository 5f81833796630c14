// Time from process start to the first frame on screen, and peak resident memory, of the real program and of a bare
// Qt Widgets window, measured alternately in one run on a private X server. "First frame" is the first drawing
// into a viewable top-level window, as the X damage extension reports it; for the real program also the first
// frame that shows a page (the sign-in gate's first page): the first drawing after which the window holds text
// in the primary text colour.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Launch {
  double firstFrameMs;
  double firstPageMs;  // 0 when not asked for
  double peakRssMb;
};

// Pages draw their titles in the primary text colour (0xE9E9ED); an empty window has none of it.
bool showsPage(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  int matches = 0;
  for (int y = 0; y < image->height && matches < 40; y += 2) {
    for (int x = 0; x < image->width && matches < 40; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      if (std::abs(r - 0xE9) < 12 && std::abs(g - 0xE9) < 12 && std::abs(b - 0xED) < 12) ++matches;
    }
  }
  XDestroyImage(image);
  return matches >= 40;
}

class PrivateDisplay {
 public:
  PrivateDisplay() {
    for (int n = 150; n < 200 && name_.empty(); ++n) {
      if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0) name_ = ":" + std::to_string(n);
    }
    if (name_.empty()) throw std::runtime_error("no free X display");
    std::vector<std::string> args = {"Xvfb", name_, "-nolisten", "tcp", "-screen", "0", "1600x1000x24"};
    server_ = spawn(args, {});
    for (int i = 0; i < 100 && !display_; ++i) {
      usleep(50'000);
      display_ = XOpenDisplay(name_.c_str());
    }
    if (!display_) throw std::runtime_error("Xvfb did not start");
    int error = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error)) throw std::runtime_error("no damage extension");
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }

  ~PrivateDisplay() {
    if (display_) XCloseDisplay(display_);
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }

  Launch launch(const std::string& program, bool untilPage = false) {
    char dir[] = "/tmp/larkspan-bench-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    std::vector<std::string> env = {"DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb", std::string("TMPDIR=") + dir};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);

    XSync(display_, True);  // drop events of earlier launches
    const auto start = Clock::now();
    const pid_t child = spawn({program}, env);
    const double frameMs = waitForFirstFrame(start, false);
    const double pageMs = untilPage ? waitForFirstFrame(start, true) : 0;

    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::system((std::string("rm -rf ") + dir).c_str());
    return {frameMs, pageMs, usage.ru_maxrss / 1024.0};
  }

 private:
  static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0) {
      throw std::runtime_error("cannot start " + args[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The first damage of a viewable top-level window (with `page`, the first after which it shows a page).
  double waitForFirstFrame(Clock::time_point start, bool page) {
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify) {
          XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == damageEvent_ + XDamageNotify) {
          const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
          XWindowAttributes attributes;
          XDamageSubtract(display_, damage->damage, None, None);
          if (XGetWindowAttributes(display_, damage->drawable, &attributes) && attributes.map_state == IsViewable &&
              (!page || showsPage(display_, damage->drawable))) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          }
        }
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    throw std::runtime_error("no frame within 30 s");
  }

  std::string name_;
  pid_t server_ = 0;
  Display* display_ = nullptr;
  int damageEvent_ = 0;
};

void BM_StartupToFirstFrame(benchmark::State& state) {
  PrivateDisplay display;
  double larkspanMs = 0, pageMs = 0, bareMs = 0, larkspanRss = 0, bareRss = 0;
  int runs = 0;
  for (auto _ : state) {
    const Launch bare = display.launch(BARE_WINDOW_PROGRAM);
    const Launch larkspan = display.launch(LARKSPAN_PROGRAM, true);
    state.SetIterationTime(larkspan.firstFrameMs / 1000.0);
    bareMs += bare.firstFrameMs;
    larkspanMs += larkspan.firstFrameMs;
    pageMs += larkspan.firstPageMs;
    bareRss = std::max(bareRss, bare.peakRssMb);
    larkspanRss = std::max(larkspanRss, larkspan.peakRssMb);
    ++runs;
  }
  state.counters["larkspan_ms"] = larkspanMs / runs;
  state.counters["bare_qt_ms"] = bareMs / runs;
  state.counters["ratio"] = larkspanMs / bareMs;
  state.counters["larkspan_first_page_ms"] = pageMs / runs;
  state.counters["first_page_ratio"] = pageMs / bareMs;
  state.counters["larkspan_peak_rss_mb"] = larkspanRss;
  state.counters["bare_qt_peak_rss_mb"] = bareRss;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
