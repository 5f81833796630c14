// The chat timeline over a chat of 5,000 messages with a few writes on their way (edits, a delete, new
// texts, a media message with its uploads), against a plain copy of the same 5,000 messages into rows and
// their sort by time and id in the same run.
#include "bench/support/ratio_reporter.h"
#include "features/chat/domain/chat_timeline.h"

#include <algorithm>
#include <random>

namespace larkspan {
namespace {

// Both benchmarks build their input from this count and report throughput with it, so their items
// per second stay comparable only while they share it.
constexpr int kMessages = 5000;
const QString kMe = QStringLiteral("me");

QList<ChatMessage> messages() {
  QList<ChatMessage> list;
  list.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    ChatMessage m;
    // Nineteen zero-padded digits make text order equal number order: 300 becomes
    // m0000000000000000300 and sorts before the id for 1000. The overlays build their ids with the
    // same format, which is how they hit existing messages.
    m.id = QStringLiteral("m%1").arg(i, 19, 10, QChar('0'));
    m.senderId = i % 3 == 0 ? kMe : QStringLiteral("other");
    m.text = QStringLiteral("message number %1 with some words in it").arg(i);
    // Messages lie one second apart, so no two share a time. The microsecond and second fields
    // must describe the same moment: for i = 4999 both stand for second 1,700,004,999.
    m.createdAt = DateTime::fromMicrosSinceEpoch(1'700'000'000'000'000LL + i * 1'000'000LL);
    m.updatedAt = m.createdAt;
    m.createdAtSeconds = 1'700'000'000 + i;
    m.lastOperationId = m.id;
    list.append(m);
  }
  // The chat keeps them in a hash: they arrive in no particular order.
  std::shuffle(list.begin(), list.end(), std::mt19937(7));
  // The generator has a fixed seed, so each call returns the same order and both benchmarks sort
  // the same permutation.
  return list;
}

// Gives 21 pending writes in all: ten edits, one delete, five new texts, four uploads and the
// create that the uploads belong to.
QList<ChatOverlay> overlays() {
  QList<ChatOverlay> list;
  // Later than the creation time of every message from messages(), the last of which is at second
  // 1,700,004,999.
  const DateTime at = DateTime::fromMicrosSinceEpoch(1'800'000'000'000'000LL);
  for (int i = 0; i < 10; ++i) {
    // The edits hit messages 0, 300, 600 and so on up to 2700, so they are spread over the first
    // part of the history. Each index is a multiple of 3, which makes kMe the sender of every
    // edited message.
    list.append(ChatOverlay{.messageId = QStringLiteral("m%1").arg(i * 300, 19, 10, QChar('0')),
                            .revision = 1,
                            .kind = ChatOperationKind::edit,
                            .at = at,
                            .text = QStringLiteral("edited"),
                            .status = ChatEntryStatus::queued});
  }
  // Index 4999 is the newest message, so this write touches the far end of the sorted list.
  list.append(ChatOverlay{.messageId = QStringLiteral("m%1").arg(4999, 19, 10, QChar('0')),
                          .revision = 1,
                          .kind = ChatOperationKind::delete_,
                          .at = at,
                          .status = ChatEntryStatus::sending});
  // The ids new0 to new4 match no message in the server list, so these writes can't be matched to
  // an existing row.
  for (int i = 0; i < 5; ++i)
    list.append(ChatOverlay{.messageId = QStringLiteral("new%1").arg(i),
                            .kind = ChatOperationKind::create,
                            .at = at,
                            .text = QStringLiteral("just typed"),
                            .status = ChatEntryStatus::queued});
  for (int i = 0; i < 4; ++i)
    list.append(ChatOverlay{.messageId = QStringLiteral("media"),
                            .revision = 1,
                            .kind = ChatOperationKind::upload,
                            .at = at,
                            .status = ChatEntryStatus::queued,
                            .item = PendingMedia{.mediaId = QStringLiteral("p%1").arg(i)}});
  // The create shares the message id "media" with the four uploads above and names their media ids
  // p0 to p3. Change the ids in both places together. It comes after its uploads in the list.
  list.append(ChatOverlay{.messageId = QStringLiteral("media"),
                          .kind = ChatOperationKind::create,
                          .at = at,
                          .status = ChatEntryStatus::queued,
                          .mediaIds = {"p0", "p1", "p2", "p3"}});
  return list;
}

void BM_ComposeChatEntries(benchmark::State& state) {
  const QList<ChatMessage> server = messages();
  const QList<ChatOverlay> pending = overlays();
  // The inputs are built once before the loop. Each pass composes a new list, and its destruction
  // at the end of the pass is timed too, as it is in the baseline.
  for (auto _ : state) {
    QList<ChatEntry> rows = composeChatEntries(server, kMe, pending);
    benchmark::DoNotOptimize(rows);
  }
  // Counts server messages only; the 21 overlays are extra work that doesn't raise the item count.
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ComposeChatEntries)->Unit(benchmark::kMicrosecond);

// The least any timeline does: one row per message, field by field, sorted by time then id.
void BM_CopySortRows(benchmark::State& state) {
  const QList<ChatMessage> server = messages();
  for (auto _ : state) {
    QList<ChatEntry> rows;
    // One allocation up front keeps the growth of the list out of the baseline.
    rows.reserve(server.size());
    for (const ChatMessage& m : server)
      rows.append(ChatEntry{.id = m.id,
                            .senderId = m.senderId,
                            .text = m.text,
                            .replyToId = m.replyToId,
                            .createdAt = m.createdAt,
                            .deleted = m.deleted,
                            .edited = m.editedAt.has_value(),
                            .revision = m.revision,
                            .mine = m.senderId == kMe,
                            .media = m.media,
                            .onServer = true,
                            .callRecord = m.callRecord});
    // The id decides only between equal times. Here all times differ, so it never does, but the
    // comparison still gives a total order for any data with distinct ids.
    std::sort(rows.begin(), rows.end(), [](const ChatEntry& a, const ChatEntry& b) {
      return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
    });
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_CopySortRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  // The pair repeats the two registered benchmark names as text, so renaming a function means
  // renaming it here as well.
  return larkspan::bench::runQtBenchmarks(argc, argv, {{"BM_ComposeChatEntries", "BM_CopySortRows"}});
}
