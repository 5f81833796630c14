#pragma once

// The console report of a benchmark program, followed by the ratios of chosen pairs (a measure against its
// baseline from the same run), and the main of the Qt benchmark programs that print them.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
// The default application of the programs that link Qt Widgets; the others name QCoreApplication.
#if __has_include(<QApplication>)
#include <QApplication>
#endif

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class QApplication;

namespace larkspan::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using Pair = std::pair<std::string, std::string>;  // measure, baseline

  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median)
        nanoseconds_[run.run_name.function_name] =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [what, against] : pairs_) {
      const auto a = nanoseconds_.find(what), b = nanoseconds_.find(against);
      if (a == nanoseconds_.end() || b == nanoseconds_.end() || b->second == 0)
        continue;
      std::printf("%-36s %9.1f us / %-30s %9.1f us = %5.1f\n", what.c_str(), a->second / 1000.0,
                  against.c_str(), b->second / 1000.0, a->second / b->second);
    }
  }

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> nanoseconds_;
};

// Runs the program's benchmarks inside a QApplication (offscreen unless the environment names a platform).
// The main of a benchmark program: the application object (QCoreApplication for the programs that show no
// window; a QApplication runs on the offscreen platform unless one is set), `setUp` once it stands, then the
// benchmarks named on the command line, each pair's ratio after them.
template <class App = QApplication>
int runQtBenchmarks(int argc, char** argv, std::vector<RatioReporter::Pair> pairs = {},
                    std::type_identity_t<std::function<void(App&)>> setUp = {}) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  App app(argc, argv);
  if (setUp)
    setUp(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (pairs.empty()) {
    benchmark::RunSpecifiedBenchmarks();  // the reporter --benchmark_format names
  } else {
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace larkspan::bench
