// The circle chat screen over an in-memory chat: scrolling through the whole history of 5,000 messages
// (every frame's time, the slowest frame, the memory the loaded and the scrolled history take) against a
// plain list view of 5,000 lines scrolled the same way, and opening a chat whose newest 50 messages are at
// hand to its first frame against a bare window's first frame at the same size.
#include "bench/support/bare_window.h"
#include "bench/support/ratio_reporter.h"
#include "core/desktop/desktop_update_providers.h"
#include "core/firebase/firebase_providers.h"
#include "core/widgets/recycled_list_view.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/screen/chat_row_model.h"
#include "features/chat/presentation/screen/chat_row_views.h"
#include "features/chat/presentation/screen/circle_chat_screen.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/support/scripted_chat_backend.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <numeric>
#include <vector>

namespace larkspan {
namespace {

const QSize kSize{420, 760};
const QString kMe = QStringLiteral("me");

QList<ChatMessage> conversation(int count) {
  static const QStringList lines{"Morning! Who is bringing the bread on Saturday?",
                                 "I can, the bakery by the station opens at 7.",
                                 "Does anyone know if the trail to the lake is open again? Last time it was "
                                 "closed after the storm and we had to go round by the road.",
                                 "It is, they fixed the bridge in October: https://example.org/trails", "ok"};
  static const QStringList senders{"ann", kMe, "bo", "ann", kMe};
  const QDateTime end = QDateTime::currentDateTime();
  QList<ChatMessage> list;  // newest first
  for (int i = count - 1; i >= 0; --i) {
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(i, 5, 10, QChar('0'));
    m.senderId = senders[i % senders.size()];
    m.text = lines[i % lines.size()];
    const QDateTime at = end.addSecs(-qint64(count - 1 - i) * 1500);
    m.createdAt = DateTime::fromQDateTime(at);
    m.updatedAt = m.createdAt;
    m.createdAtSeconds = at.toSecsSinceEpoch();
    m.lastOperationId = m.id;
    list << m;
  }
  return list;
}

long residentKilobytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

void settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

struct Chat {
  Chat() {
    std::vector<state::Override> overrides{
        connectionUidProvider.overrideWithValue(std::optional<QString>(kMe)),
        circleAccessProvider.overrideWith([](state::Ref, QString) { return true; }),
        outboxStoreProvider.overrideWithValue(std::static_pointer_cast<OutboxStore>(store)),
        chatRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChatRepository>(repository)),
        firebaseProjectIdProvider.overrideWithValue(QStringLiteral("bench")),
        telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
        mediaRepositoryProvider.overrideWithValue(std::static_pointer_cast<MediaRepository>(media)),
        windowFocusedProvider.overrideWithValue(true),
        personProfileProvider.overrideWith([](state::Ref, QString uid) {
          return state::Stream<std::optional<Profile>>::just(Profile{.uid = uid, .displayName = uid});
        }),
    };
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
  }
  ~Chat() {
    screen.reset();
    container.reset();
    settle();
  }
  void open(const QList<ChatMessage>& latest) {
    screen = std::make_unique<CircleChatScreen>(*container, QStringLiteral("c1"), ChatScreenHooks{});
    screen->resize(kSize);
    screen->show();
    repository->latest.add(latest);
    settle();
    screen->view()->list()->relayoutNow();
  }

  std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  std::shared_ptr<CountingTelemetry> telemetry = std::make_shared<CountingTelemetry>();
  std::shared_ptr<RecordingMediaRepository> media = std::make_shared<RecordingMediaRepository>();
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<CircleChatScreen> screen;
};

// What a person sees scrolling back through the whole history at a steady rate: from the newest row to
// the oldest, one wheel step (120 px) per frame, each frame scrolled, laid out and painted to the window's
// backing store as the event loop does it on screen. The first pass over the history is the one measured,
// so rows are met (bound and measured) for the first time. The benchmark's time is the mean frame; the
// counters give the slowest frame, the 99th percentile, how many frames missed 16 ms, and how many frames
// painted the list (every one should).
constexpr int kStep = 120;

class PaintCounter final : public QObject {
 public:
  int frames = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      painted_ = true;
    return false;
  }

 public:
  void endFrame() {
    frames += painted_ ? 1 : 0;
    painted_ = false;
  }

 private:
  bool painted_ = false;
};

template <class View>
void scrollFrames(benchmark::State& state, View* list) {
  QScrollBar* bar = list->verticalScrollBar();
  PaintCounter painted;
  list->viewport()->installEventFilter(&painted);
  std::vector<double> frames;
  for (auto _ : state) {
    frames.clear();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    painted.endFrame();
    painted.frames = 0;
    while (bar->value() > bar->minimum()) {
      QElapsedTimer timer;
      timer.start();
      bar->setValue(bar->value() - kStep);
      QCoreApplication::processEvents();
      frames.push_back(timer.nsecsElapsed() / 1e6);
      painted.endFrame();
    }
    const double total = std::accumulate(frames.begin(), frames.end(), 0.0);
    state.SetIterationTime(frames.empty() ? 0 : total / frames.size() / 1e3);
  }
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double share) {
    return sorted.empty() ? 0
                          : sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()))];
  };
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["painted"] = painted.frames;
  state.counters["mean_ms"] =
      frames.empty() ? 0 : std::accumulate(frames.begin(), frames.end(), 0.0) / frames.size();
  state.counters["p99_ms"] = at(0.99);
  state.counters["slowest_ms"] = sorted.empty() ? 0 : sorted.back();
  state.counters["over_16ms"] =
      static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms >= 16; }));
}

void BM_ChatScroll5000(benchmark::State& state) {
  Chat chat;
  const long before = residentKilobytes();
  const QList<ChatMessage> all = conversation(5000);
  chat.open(all.mid(0, 50));
  chat.repository->pages << all.mid(50);
  chat.screen->view()->findChild<OlderControl*>()->button()->click();
  for (int i = 0; i < 20; ++i)
    settle();
  chat.screen->view()->list()->relayoutNow();
  state.counters["rows"] = chat.screen->view()->rows()->rowCount();
  state.counters["history_kb"] = static_cast<double>(residentKilobytes() - before);
  scrollFrames(state, chat.screen->view()->list());
  state.counters["row_widgets"] = chat.screen->view()->list()->pooledWidgetCount();
  state.counters["scrolled_kb"] = static_cast<double>(residentKilobytes() - before);
}
BENCHMARK(BM_ChatScroll5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A message that arrives while the member reads far back in a history of 5,000: from the live list's change
// to the painted frame (the timeline composed again, the rows rebuilt, the rows in view handed back).
void BM_ChatMessageArrivesWhileScrolled5000(benchmark::State& state) {
  Chat chat;
  QList<ChatMessage> all = conversation(5000);
  chat.open(all.mid(0, 50));
  chat.repository->pages << all.mid(50);
  chat.screen->view()->findChild<OlderControl*>()->button()->click();
  for (int i = 0; i < 20; ++i)
    settle();
  RecycledListView* list = chat.screen->view()->list();
  list->relayoutNow();
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  settle();
  int sent = 0;
  for (auto _ : state) {
    ChatMessage next = all.first();
    next.id = QStringLiteral("n%1").arg(sent++, 5, 10, QChar('0'));
    next.createdAt = DateTime::fromQDateTime(QDateTime::currentDateTime());
    next.createdAtSeconds = QDateTime::currentSecsSinceEpoch();
    all.prepend(next);
    QElapsedTimer timer;
    timer.start();
    chat.repository->latest.add(all.mid(0, 50));
    settle();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_ChatMessageArrivesWhileScrolled5000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void BM_PlainListScroll5000(benchmark::State& state) {
  const long before = residentKilobytes();
  QListWidget list;
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);  // steps in pixels, as the chat's
  for (const ChatMessage& m : conversation(5000))
    list.addItem(*m.text);
  list.resize(kSize);
  list.show();
  settle();
  state.counters["history_kb"] = static_cast<double>(residentKilobytes() - before);
  scrollFrames(state, &list);
  state.counters["scrolled_kb"] = static_cast<double>(residentKilobytes() - before);
}
BENCHMARK(BM_PlainListScroll5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenChatWith50Messages(benchmark::State& state) {
  const QList<ChatMessage> latest = conversation(50);
  for (auto _ : state) {
    Chat chat;
    QElapsedTimer timer;
    timer.start();
    chat.open(latest);
    const QImage frame = chat.screen->grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_OpenChatWith50Messages)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_BareWindowFirstFrame(benchmark::State& state) {
  bench::measureBareWindowFirstFrame(state, kSize);
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_ChatScroll5000", "BM_PlainListScroll5000"},
                                           {"BM_OpenChatWith50Messages", "BM_BareWindowFirstFrame"}});
}
