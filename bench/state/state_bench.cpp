// Costs of the provider container against a bare Qt signal measured in the same run: a change fanned out to
// 10,000 listeners, and to 10,000 watching providers; reading a keep-alive provider. Memory per provider and
// per family member (heap bytes, glibc's counters).
#include "signal_source.h"

#include "platform/base/fake_scheduler.h"
#include "platform/state/state.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Also the length of the read loop and the divisor of the per-item figures, while counter names
// such as reads_10k_us spell the number out: a new value here needs new names there.
constexpr int kFanOut = 10'000;

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// set() opens setState() to the benchmarks. The state starts at 0 and they count up from 1, so
// each change brings a value different from the last.
class Counter : public state::Notifier<int> {
 public:
  void set(int v) { setState(v); }

 protected:
  int build() override { return 0; }
};

const state::NotifierProvider<Counter> counterProvider{"counter"};
// Each key is a provider of its own, and all of them watch the one counter: with the counter at 5,
// key 3 yields 8.
const state::ProviderFamily<int, int> watcherFamily{
    "watcher", [](state::Ref ref, int key) { return ref.watch(counterProvider) + key; }};
const state::Provider<int> keepAliveProvider{"keepAlive", [](state::Ref) { return 42; }};

// The slots capture `this`, so the object has to stay where it was built; its QObject member
// already rules out copying.
struct SignalFanOut {
  SignalSource source;
  long long sum = 0;
  explicit SignalFanOut(int connections) {
    for (int i = 0; i < connections; ++i)
      QObject::connect(&source, &SignalSource::changed, [this](int v) { sum += v; });
  }
  // The connections have no receiver object and are direct, so the slots have all run when emit
  // returns and the time covers them.
  Clock::duration emitOnce(int value) {
    const auto start = Clock::now();
    emit source.changed(value);
    return Clock::now() - start;
  }
};

// One change heard by 10,000 container listeners, against one emit to 10,000 connected slots.
void BM_ListenFanOut(benchmark::State& st) {
  auto scheduler = std::make_shared<base::FakeScheduler>();
  state::ProviderContainer container(scheduler);
  long long sum = 0;
  // Declared after the container and sum, so the subscriptions are destroyed before both; the
  // callbacks write to sum by reference.
  std::vector<state::ProviderSubscription> listeners;
  for (int i = 0; i < kFanOut; ++i) {
    listeners.push_back(container.listen(counterProvider, [&sum](const int& v) { sum += v; }));
  }
  auto counter = container.notifier(counterProvider);
  SignalFanOut baseline(kFanOut);
  double stateUs = 0, qtUs = 0;
  int value = 0;
  for (auto _ : st) {
    // The baseline runs in the same iteration with the same value, so load on the machine weighs
    // on both sides. Its time goes to the counters only, not into the iteration time set below.
    qtUs += microseconds(baseline.emitOnce(++value));
    const auto start = Clock::now();
    counter->set(value);
    const auto spent = Clock::now() - start;
    stateUs += microseconds(spent);
    st.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  benchmark::DoNotOptimize(sum + baseline.sum);
  // The totals become means per change, while the ratio needs no division because the iteration
  // count cancels: 3000 us against 1000 us over 10 iterations gives 300, 100 and 3.
  st.counters["state_us"] = stateUs / st.iterations();
  st.counters["qt_signal_us"] = qtUs / st.iterations();
  st.counters["ratio"] = stateUs / qtUs;
}
BENCHMARK(BM_ListenFanOut)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One change rebuilding 10,000 providers that watch it (each with a listener), through the turn's flush.
void BM_WatchFanOut(benchmark::State& st) {
  auto scheduler = std::make_shared<base::FakeScheduler>();
  state::ProviderContainer container(scheduler);
  long long sum = 0;
  std::vector<state::ProviderSubscription> listeners;
  for (int i = 0; i < kFanOut; ++i) {
    listeners.push_back(container.listen(watcherFamily(i), [&sum](const int& v) { sum += v; }));
  }
  auto counter = container.notifier(counterProvider);
  SignalFanOut baseline(kFanOut);
  double stateUs = 0, qtUs = 0;
  int value = 0;
  for (auto _ : st) {
    qtUs += microseconds(baseline.emitOnce(++value));
    const auto start = Clock::now();
    counter->set(value);
    // The watching providers are rebuilt in the flush, so it belongs to the timed part; without it
    // the figure would leave out the work this benchmark is about.
    container.flush();
    const auto spent = Clock::now() - start;
    stateUs += microseconds(spent);
    st.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  benchmark::DoNotOptimize(sum + baseline.sum);
  st.counters["state_us"] = stateUs / st.iterations();
  st.counters["qt_signal_us"] = qtUs / st.iterations();
  st.counters["ratio"] = stateUs / qtUs;
}
BENCHMARK(BM_WatchFanOut)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 10,000 reads of a keep-alive provider, against one emit to 10,000 slots; and one read against one emit to
// one slot.
void BM_ReadKeepAlive(benchmark::State& st) {
  auto scheduler = std::make_shared<base::FakeScheduler>();
  state::ProviderContainer container(scheduler);
  (void)container.read(keepAliveProvider);
  // The container has read the provider once by now, so the loops below time repeated reads and
  // leave out the first build of its value.
  SignalFanOut wide(kFanOut);
  SignalFanOut single(1);
  double readUs = 0, wideUs = 0, oneReadNs = 0, oneEmitNs = 0;
  long long sum = 0;
  for (auto _ : st) {
    wideUs += microseconds(wide.emitOnce(1));
    auto start = Clock::now();
    for (int i = 0; i < kFanOut; ++i)
      sum += container.read(keepAliveProvider);
    const auto spent = Clock::now() - start;
    readUs += microseconds(spent);
    start = Clock::now();
    for (int i = 0; i < kFanOut; ++i)
      emit single.source.changed(i);
    // Microseconds for the whole loop become nanoseconds per emit: 250 us over 10,000 emits is 250
    // * 1000 / 10,000 = 25 ns.
    oneEmitNs += microseconds(Clock::now() - start) * 1000.0 / kFanOut;
    oneReadNs += microseconds(spent) * 1000.0 / kFanOut;
    st.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  benchmark::DoNotOptimize(sum + wide.sum + single.sum);
  const double n = static_cast<double>(st.iterations());
  st.counters["reads_10k_us"] = readUs / n;
  st.counters["qt_signal_10k_slots_us"] = wideUs / n;
  st.counters["ratio_10k"] = readUs / wideUs;
  st.counters["read_ns"] = oneReadNs / n;
  st.counters["qt_emit_1_slot_ns"] = oneEmitNs / n;
  st.counters["ratio_single"] = oneReadNs / oneEmitNs;
}
BENCHMARK(BM_ReadKeepAlive)->UseManualTime()->Unit(benchmark::kMicrosecond);

// uordblks counts whole malloc chunks, so the figures include the allocator's headers and
// rounding, not just the bytes asked for.
std::size_t heapInUse() {
  return mallinfo2().uordblks;
}

// Heap bytes per provider: its definition (a handle made once in the program) and its state in a container;
// per family member (key and state; the family's definition is shared); and, for scale, per QObject.
void BM_Memory(benchmark::State& st) {
  double definition = 0, element = 0, member = 0, qobject = 0;
  for (auto _ : st) {
    auto scheduler = std::make_shared<base::FakeScheduler>();
    auto container = std::make_unique<state::ProviderContainer>(scheduler);
    std::size_t before = heapInUse();
    std::vector<state::Provider<int>> providers;
    providers.reserve(kFanOut);
    // The vector's own array is reserved first and taken off again, which leaves what the handles
    // allocate themselves. If the heap grows by 2,080,000 bytes and 80,000 are the array, the
    // result is 200 bytes per provider.
    const std::size_t vectorBytes = heapInUse() - before;
    for (int i = 0; i < kFanOut; ++i) {
      providers.emplace_back(QStringLiteral("provider"), [](state::Ref) { return 1; });
    }
    definition += double(heapInUse() - before - vectorBytes) / kFanOut;

    before = heapInUse();
    for (const auto& provider : providers)
      benchmark::DoNotOptimize(container->read(provider));
    element += double(heapInUse() - before) / kFanOut;

    const state::ProviderFamily<QString, int> family{"family", [](state::Ref, QString) { return 1; }};
    // The container still holds the providers read above; measuring from here counts only what the
    // members add.
    before = heapInUse();
    for (int i = 0; i < kFanOut; ++i)
      benchmark::DoNotOptimize(container->read(family(QString::number(i))));
    member += double(heapInUse() - before) / kFanOut;

    before = heapInUse();
    std::vector<std::unique_ptr<QObject>> objects;
    objects.reserve(kFanOut);
    const std::size_t objectVector = heapInUse() - before;
    for (int i = 0; i < kFanOut; ++i)
      objects.push_back(std::make_unique<QObject>());
    qobject += double(heapInUse() - before - objectVector) / kFanOut;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["bytes_per_provider_definition"] = definition / n;
  st.counters["bytes_per_provider_in_container"] = element / n;
  st.counters["bytes_per_family_member"] = member / n;
  st.counters["bytes_per_qobject"] = qobject / n;
}
// A fixed count, since each pass builds 30,000 objects and the byte counters, not the time, are
// the result.
BENCHMARK(BM_Memory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
