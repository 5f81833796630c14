// Metadata stripping of the largest photo the avatar picker accepts (5 MiB, a JPEG with a large Exif block,
// XMP and a split colour profile), against copying the same bytes once into a new buffer, in the same run.
// Also the peak memory each needs on top of the input.
//
//   core_media_bench [Google Benchmark flags]
//   core_media_bench --write-sample=PATH   writes the sample picture, prints "strip_ms=<median>" and exits
//                                         (bench/core_media/exiftool_peer.sh uses it for the outside
//                                         comparison)
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/media/image_metadata.h"

namespace {

constexpr qsizetype kSampleSize = 5 * 1024 * 1024;
const QString kJpeg = QStringLiteral("image/jpeg");

void put16(QByteArray& out, int v) {
  out.append(char(v >> 8));
  out.append(char(v));
}

QByteArray segment(int marker, const QByteArray& data) {
  QByteArray out;
  out.append(char(0xFF));
  out.append(char(marker));
  put16(out, int(data.size()) + 2);
  return out + data;
}

// An Exif block as a camera writes it: an IFD with the orientation among other entries, and a maker note that
// fills the segment to its largest size.
QByteArray largeExif() {
  QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
  const int entries = 4;
  put16(tiff, entries);
  auto entry = [&](int tag, int type, quint32 count, quint32 value) {
    put16(tiff, tag);
    put16(tiff, type);
    for (int shift : {24, 16, 8, 0})
      tiff.append(char(count >> shift));
    for (int shift : {24, 16, 8, 0})
      tiff.append(char(value >> shift));
  };
  const quint32 makerNoteOffset = 8 + 2 + entries * 12 + 4;
  const quint32 makerNoteSize = 65533 - 6 - makerNoteOffset;
  entry(0x010F, 2, 4, 0x41424300);                   // make
  entry(0x0112, 3, 1, 6u << 16);                     // orientation 6, left-justified
  entry(0x0132, 2, 4, 0x32303234);                   // date and time (shortened)
  entry(0x927C, 7, makerNoteSize, makerNoteOffset);  // maker note
  tiff.append(4, '\0');
  std::mt19937 random(7);
  for (quint32 i = 0; i < makerNoteSize; ++i)
    tiff.append(char(random()));
  return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

// Entropy-coded data: random bytes with every FF stuffed and a restart marker every 4 KiB.
QByteArray entropyData(qsizetype size) {
  QByteArray out;
  out.reserve(size + 16);
  std::mt19937 random(11);
  int restart = 0;
  while (out.size() < size) {
    if (out.size() % 4096 == 4094) {
      out.append(char(0xFF));
      out.append(char(0xD0 + (restart++ & 7)));
      continue;
    }
    const char byte = char(random());
    out.append(byte);
    if (byte == char(0xFF))
      out.append('\0');
  }
  out.truncate(size);
  if (out.endsWith(char(0xFF)))
    out[out.size() - 1] = 0x12;
  return out;
}

QByteArray sample() {
  QByteArray head("\xFF\xD8", 2);
  head += segment(0xE0, QByteArray("JFIF\0\x01\x01\x01\0\x48\0\x48\0\0", 14));
  head += largeExif();
  const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(40000, 'x');
  head += segment(0xE1, xmp);
  for (int part = 1; part <= 2; ++part) {
    QByteArray icc("ICC_PROFILE\0", 12);
    icc.append(char(part));
    icc.append(char(2));
    head += segment(0xE2, icc + QByteArray(30000, char(part)));
  }
  head += segment(0xFE, QByteArray(2000, 'c'));
  head += segment(0xDB, QByteArray(65, '\x02'));
  head += segment(0xC0, QByteArray("\x08\x0F\xA0\x0B\xB8\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 15));
  head += segment(0xC4, QByteArray(400, '\x03'));
  head += segment(0xDD, QByteArray("\0\x10", 2));
  head += segment(0xDA, QByteArray("\x03\x01\0\x02\x11\x03\x11\0\x3F\0", 10));
  const QByteArray tail("\xFF\xD9", 2);
  return head + entropyData(kSampleSize - head.size() - tail.size()) + tail;
}

const QByteArray& input() {
  static const QByteArray bytes = [] {
    QByteArray b = sample();
    if (b.size() != kSampleSize)
      std::abort();
    return b;
  }();
  return bytes;
}

// Copying the input once into a buffer of its own: the least any rewrite into a new array costs.
std::unique_ptr<char[]> copyOnce(const QByteArray& bytes) {
  std::unique_ptr<char[]> copy(new char[bytes.size()]);
  std::memcpy(copy.get(), bytes.constData(), bytes.size());
  return copy;
}

long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0)
      return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Resident memory that `work` needs on top of what is resident before it, in MiB. Measured in a child process
// whose freed heap has been handed back first, so that earlier runs' memory cannot hide the need (Linux:
// resets the peak through clear_refs).
template <typename Work>
double peakExtraMib(Work work) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = statusKib("VmRSS");
    auto result = work();
    benchmark::DoNotOptimize(result);
    const long peak = statusKib("VmHWM");
    const double mib = before < 0 || peak < 0 ? -1 : (peak - before) / 1024.0;
    [[maybe_unused]] const auto written = write(fds[1], &mib, sizeof mib);
    _exit(0);
  }
  close(fds[1]);
  double mib = -1;
  if (child < 0 || read(fds[0], &mib, sizeof mib) != sizeof mib)
    mib = -1;
  close(fds[0]);
  if (child > 0)
    waitpid(child, nullptr, 0);
  return mib;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_StripImageMetadata(benchmark::State& state) {
  const QByteArray& bytes = input();
  for (auto _ : state)
    benchmark::DoNotOptimize(larkspan::stripImageMetadata(bytes, kJpeg));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_StripImageMetadata)->Unit(benchmark::kMillisecond);

void BM_CopyBaseline(benchmark::State& state) {
  const QByteArray& bytes = input();
  for (auto _ : state)
    benchmark::DoNotOptimize(copyOnce(bytes));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

// Both, alternately within each iteration, so that the ratio holds on a noisy machine.
void BM_StripAgainstCopy(benchmark::State& state) {
  const QByteArray& bytes = input();
  double stripSeconds = 0, copySeconds = 0;
  qsizetype outputSize = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const QByteArray stripped = larkspan::stripImageMetadata(bytes, kJpeg);
    const auto t1 = Clock::now();
    const auto copy = copyOnce(bytes);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(copy.get());
    outputSize = stripped.size();
    stripSeconds += seconds(t1 - t0);
    copySeconds += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double mib = double(bytes.size()) / (1024 * 1024) * double(state.iterations());
  state.counters["strip_MiB_per_s"] = mib / stripSeconds;
  state.counters["copy_MiB_per_s"] = mib / copySeconds;
  state.counters["time_ratio"] = stripSeconds / copySeconds;
  state.counters["input_MiB"] = double(bytes.size()) / (1024 * 1024);
  state.counters["output_MiB"] = double(outputSize) / (1024 * 1024);
  const double stripPeak = peakExtraMib([&] { return larkspan::stripImageMetadata(bytes, kJpeg); });
  const double copyPeak = peakExtraMib([&] { return copyOnce(bytes); });
  state.counters["strip_peak_extra_MiB"] = stripPeak;
  state.counters["copy_peak_extra_MiB"] = copyPeak;
  state.counters["memory_ratio"] = copyPeak > 0 ? stripPeak / copyPeak : -1;
}
BENCHMARK(BM_StripAgainstCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// For the outside comparison: the sample on disk and the median strip time of this machine.
int writeSample(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly) || file.write(input()) != input().size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < 31; ++i) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(larkspan::stripImageMetadata(input(), kJpeg));
    ms.push_back(seconds(Clock::now() - t0) * 1000);
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  std::printf("strip_ms=%.3f\n", ms[ms.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string flag = "--write-sample=";
  if (argc == 2 && std::string(argv[1]).rfind(flag, 0) == 0)
    return writeSample(argv[1] + flag.size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
