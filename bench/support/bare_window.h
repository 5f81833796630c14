#pragma once

// The baseline of the window benchmarks: a bare Qt window's first frame at the size the measured page has.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QWidget>

namespace larkspan::bench {

inline void measureBareWindowFirstFrame(benchmark::State& state, QSize size) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QWidget window;
    window.resize(size);
    window.show();
    const QImage frame = window.grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

}  // namespace larkspan::bench
