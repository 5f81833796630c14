// Time from process start to the first frame on screen, and peak resident memory, of the real program and of
// a bare Qt Widgets window, measured alternately in one run on a private X server. "First frame" is the first
// drawing into the program's own viewable top-level windows (told by its _NET_WM_PID: other clients, such as
// a session bus launcher, may have windows on the display too), as the X damage extension reports it; for the
// real program also the first frame that shows a page (the sign-in gate's first page): the first drawing
// after which the window holds text in the primary text colour.
//
// The times are medians over the iterations, the ratios medians of each iteration's ratio with their lowest
// and highest values ("_min", "_max"), so that one slow launch on a busy machine does not move them. With
// LARKSPAN_BENCH_INSTRUCTIONS=1 a second benchmark counts the instructions each program runs under valgrind's
// callgrind until it is idle after its first page (first frame for the bare window): a figure that machine
// load does not change. LARKSPAN_BENCH_PROGRAM names another build of the program to measure (one kept from
// before a change, to compare both in the same conditions).
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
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
  double uiInstructions;   // under callgrind only, else 0
  double allInstructions;  // the same, of every thread
};

// The instruction count of a callgrind output file ("summary:" or "totals:" line), 0 when there is none.
double instructionsOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  double total = 0;
  while (std::getline(file, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::max(total, std::strtod(line.c_str() + line.find(':') + 1, nullptr));
  }
  return total;
}

// The instructions of the UI thread (callgrind's first thread) and of all threads, from the per-thread files
// "<prefix>-01", "<prefix>-02" ...
struct Instructions {
  double uiThread = 0;
  double allThreads = 0;
};
Instructions instructionsOfThreads(const std::string& prefix) {
  Instructions counts;
  for (int thread = 1; thread < 100; ++thread) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%02d", thread);
    if (!std::filesystem::exists(prefix + suffix))
      break;
    const double count = instructionsOf(prefix + suffix);
    if (thread == 1)
      counts.uiThread = count;
    counts.allThreads += count;
  }
  return counts;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Pages draw their titles in the primary text colour (0xE9E9ED); an empty window has none of it.
bool showsPage(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image)
    return false;
  int matches = 0;
  for (int y = 0; y < image->height && matches < 40; y += 2) {
    for (int x = 0; x < image->width && matches < 40; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      if (std::abs(r - 0xE9) < 12 && std::abs(g - 0xE9) < 12 && std::abs(b - 0xED) < 12)
        ++matches;
    }
  }
  XDestroyImage(image);
  return matches >= 40;
}

// X errors are expected here (a window may be gone before it is looked at, another client's window may not
// take a damage object): they are counted, never fatal.
int xErrors = 0;
int countXError(Display*, XErrorEvent*) {
  ++xErrors;
  return 0;
}

// A process of the benchmark's own. It dies with the benchmark, however that ends (the kernel sends it
// SIGKILL when the benchmark's thread exits), and the object ends it and reaps it.
class Child {
 public:
  // `env` empty: the benchmark's own environment. `displayFd`: passed on as descriptor 3.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, int displayFd = -1) {
    std::vector<char*> argv, envp;
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
      throw std::runtime_error("cannot start " + args[0]);
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent)
        _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (displayFd >= 0)
        dup2(displayFd, 3);
      execvpe(argv[0], argv.data(), env.empty() ? environ : envp.data());
      _exit(127);
    }
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Ends the process (SIGTERM, then SIGKILL after 5 s) and returns its peak resident memory in MiB.
  double stop() {
    if (pid_ <= 0)
      return 0;
    kill(pid_, SIGTERM);
    rusage usage{};
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        pid_ = 0;
        return usage.ru_maxrss / 1024.0;
      }
      usleep(10'000);
    }
    kill(pid_, SIGKILL);
    wait4(pid_, &status, 0, &usage);
    pid_ = 0;
    return usage.ru_maxrss / 1024.0;
  }

 private:
  pid_t pid_ = 0;
};

class PrivateDisplay {
 public:
  PrivateDisplay() {
    XSetErrorHandler(countXError);
    // The server picks a free display itself and writes its number to descriptor 3.
    int fds[2];
    if (pipe(fds) != 0)
      throw std::runtime_error("pipe");
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                                                               "-screen", "0", "1600x1000x24"},
                                      std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&fd, 1, 10'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (number.empty())
      throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
      throw std::runtime_error("cannot open the display " + name_);
    int error = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error))
      throw std::runtime_error("no damage extension");
    pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }

  ~PrivateDisplay() {
    if (display_)
      XCloseDisplay(display_);
  }

  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }

  // `wrapper`: a command the program runs under (valgrind), whose output goes to `outputDir`. `idleAfter`:
  // how long the program may run on after the last frame waited for before it is ended.
  Launch launch(const std::string& program, bool untilPage = false, std::vector<std::string> wrapper = {},
                std::chrono::milliseconds idleAfter = std::chrono::milliseconds(0),
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    char dir[] = "/tmp/larkspan-bench-XXXXXX";
    if (!mkdtemp(dir))
      throw std::runtime_error("mkdtemp");
    const std::string runtime = std::string(dir) + "/runtime";
    mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env = {"DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb", std::string("TMPDIR=") + dir,
                                    "XDG_RUNTIME_DIR=" + runtime};
    if (const char* path = std::getenv("PATH"))
      env.push_back(std::string("PATH=") + path);

    XSync(display_, True);  // drop events of earlier launches
    watched_.clear();
    std::vector<std::string> command = std::move(wrapper);
    for (std::string& part : command) {
      const auto at = part.find("%dir");
      if (at != std::string::npos)
        part.replace(at, 4, dir);
    }
    command.push_back(program);
    const auto start = Clock::now();
    Child child(command, env);
    pid_ = child.pid();
    const double frameMs = waitForFirstFrame(start, false, limit);
    const double pageMs = untilPage ? waitForFirstFrame(start, true, limit) : 0;
    if (idleAfter.count() > 0)
      usleep(useconds_t(std::chrono::microseconds(idleAfter).count()));
    const double peakMb = child.stop();
    const Instructions counts =
        instructionsOfThreads(std::string(dir) + "/callgrind.out." + std::to_string(pid_));
    Launch result{frameMs, pageMs, peakMb, counts.uiThread, counts.allThreads};
    std::filesystem::remove_all(dir);
    return result;
  }

 private:
  // The program's own top-level windows: those whose _NET_WM_PID is its process. Qt sets it before mapping.
  bool isOurs(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1) {
      ours = pid_t(*reinterpret_cast<unsigned long*>(data)) == pid_;
    }
    if (data)
      XFree(data);
    return ours;
  }

  // Starts watching `window`'s drawing once it is known to be the program's.
  void consider(Window window) {
    if (watched_.count(window) || !isOurs(window))
      return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.c_class != InputOutput)
      return;
    XDamageCreate(display_, window, XDamageReportNonEmpty);
    watched_.insert(window);
  }

  // The first damage of one of the program's viewable top-level windows (with `page`, the first after which
  // it shows a page).
  double waitForFirstFrame(Clock::time_point start, bool page, std::chrono::seconds limit) {
    const auto deadline = start + limit;
    while (Clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify) {
          // Its process id may be set after this event: watch for the property, and look once now.
          XSelectInput(display_, event.xcreatewindow.window, PropertyChangeMask);
          consider(event.xcreatewindow.window);
        } else if (event.type == PropertyNotify && event.xproperty.atom == pidAtom_) {
          consider(event.xproperty.window);
        } else if (event.type == damageEvent_ + XDamageNotify) {
          const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
          XDamageSubtract(display_, damage->damage, None, None);
          XWindowAttributes attributes;
          if (watched_.count(damage->drawable) &&
              XGetWindowAttributes(display_, damage->drawable, &attributes) &&
              attributes.map_state == IsViewable && (!page || showsPage(display_, damage->drawable))) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          }
        }
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    throw std::runtime_error("no frame within the time limit");
  }

  std::unique_ptr<Child> server_;
  std::string name_;
  Display* display_ = nullptr;
  int damageEvent_ = 0;
  Atom pidAtom_ = None;
  pid_t pid_ = 0;
  std::set<Window> watched_;
};

std::unique_ptr<PrivateDisplay> openDisplay(benchmark::State& state) {
  try {
    return std::make_unique<PrivateDisplay>();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// The median of `values` as the counter `name`, with "_min" and "_max" beside it when asked for.
void report(benchmark::State& state, const std::string& name, const std::vector<double>& values,
            bool spread = false) {
  state.counters[name] = median(values);
  if (spread && !values.empty()) {
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
  }
}

// The program measured: LARKSPAN_BENCH_PROGRAM when set, else the one built beside the benchmark.
std::string larkspanProgram() {
  const char* other = std::getenv("LARKSPAN_BENCH_PROGRAM");
  return other && *other ? std::string(other) : std::string(LARKSPAN_PROGRAM);
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  std::unique_ptr<PrivateDisplay> display = openDisplay(state);
  if (!display)
    return;
  std::vector<double> larkspanMs, pageMs, bareMs, ratio, pageRatio;
  double larkspanRss = 0, bareRss = 0;
  for (auto _ : state) {
    Launch bare{}, larkspan{};
    try {
      bare = display->launch(BARE_WINDOW_PROGRAM);
      larkspan = display->launch(larkspanProgram(), true);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.SetIterationTime(larkspan.firstFrameMs / 1000.0);
    bareMs.push_back(bare.firstFrameMs);
    larkspanMs.push_back(larkspan.firstFrameMs);
    pageMs.push_back(larkspan.firstPageMs);
    ratio.push_back(larkspan.firstFrameMs / bare.firstFrameMs);
    pageRatio.push_back(larkspan.firstPageMs / bare.firstFrameMs);
    bareRss = std::max(bareRss, bare.peakRssMb);
    larkspanRss = std::max(larkspanRss, larkspan.peakRssMb);
  }
  if (int64_t(larkspanMs.size()) < state.max_iterations)
    return;
  report(state, "larkspan_ms", larkspanMs);
  report(state, "bare_qt_ms", bareMs);
  report(state, "ratio", ratio, true);
  report(state, "larkspan_first_page_ms", pageMs);
  report(state, "first_page_ratio", pageRatio, true);
  state.counters["larkspan_peak_rss_mb"] = larkspanRss;
  state.counters["bare_qt_peak_rss_mb"] = bareRss;
  state.counters["x_errors"] = xErrors;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Instructions (valgrind's Ir) of each program from its start until it is idle: one second after its first
// page (the bare window: its first frame), the dynamic loader included; of the UI thread, which the first
// frame and page wait for, and of all threads.
void BM_StartupInstructions(benchmark::State& state) {
  std::unique_ptr<PrivateDisplay> display = openDisplay(state);
  if (!display)
    return;
  const std::vector<std::string> callgrind = {"valgrind", "--tool=callgrind", "--separate-threads=yes",
                                              "--callgrind-out-file=%dir/callgrind.out.%p"};
  const auto idle = std::chrono::seconds(10);
  const auto limit = std::chrono::seconds(300);
  std::vector<double> larkspanUi, bareUi, uiRatio, larkspanAll, bareAll, allRatio;
  for (auto _ : state) {
    Launch bare{}, larkspan{};
    try {
      bare = display->launch(BARE_WINDOW_PROGRAM, false, callgrind, idle, limit);
      larkspan = display->launch(larkspanProgram(), true, callgrind, idle, limit);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    if (bare.uiInstructions <= 0 || larkspan.uiInstructions <= 0) {
      state.SkipWithError("no callgrind output (is valgrind installed?)");
      break;
    }
    state.SetIterationTime(larkspan.firstPageMs / 1000.0);
    larkspanUi.push_back(larkspan.uiInstructions / 1e6);
    bareUi.push_back(bare.uiInstructions / 1e6);
    uiRatio.push_back(larkspan.uiInstructions / bare.uiInstructions);
    larkspanAll.push_back(larkspan.allInstructions / 1e6);
    bareAll.push_back(bare.allInstructions / 1e6);
    allRatio.push_back(larkspan.allInstructions / bare.allInstructions);
  }
  if (int64_t(larkspanUi.size()) < state.max_iterations)
    return;
  report(state, "larkspan_ui_thread_mega_instructions", larkspanUi);
  report(state, "bare_qt_ui_thread_mega_instructions", bareUi);
  report(state, "ui_thread_instructions_ratio", uiRatio, true);
  report(state, "larkspan_all_threads_mega_instructions", larkspanAll);
  report(state, "bare_qt_all_threads_mega_instructions", bareAll);
  report(state, "all_threads_instructions_ratio", allRatio, true);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* wanted = std::getenv("LARKSPAN_BENCH_INSTRUCTIONS"); wanted && std::string(wanted) == "1") {
    benchmark::RegisterBenchmark("BM_StartupInstructions", BM_StartupInstructions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
