#include "features/chat/presentation/screen/chat_rows.h"

#include <vector>

namespace larkspan {

QString ChatRow::key() const {
  switch (kind) {
    case Kind::older:
      return QStringLiteral("older");
    case Kind::day:
      return QStringLiteral("day-") + day.toLocalDateTime().date().toString(Qt::ISODate);
    case Kind::message:
      break;
  }
  return QStringLiteral("message-") + entry.id;
}

QList<ChatRow> chatRows(const ChatView& view) {
  QList<ChatRow> rows;
  rows.reserve(view.entries.size() * 2 + 1);
  if (view.hasMore || view.loadingMore)
    rows.append(ChatRow{.kind = ChatRow::Kind::older, .loadingMore = view.loadingMore});
  const qsizetype count = view.entries.size();
  // Each entry's local day. Converting to local time is the costly part of this pass, so it is done once per
  // local day met: entries come in time order, and one inside the last converted day needs no conversion.
  std::vector<QDate> days;
  days.reserve(static_cast<size_t>(count));
  QDate day;
  int64_t dayStart = 0, dayEnd = 0;  // microseconds since the epoch, [start, end)
  for (const ChatEntry& e : view.entries) {
    const int64_t at = e.createdAt.microsSinceEpoch();
    if (!day.isValid() || at < dayStart || at >= dayEnd) {
      day = e.createdAt.toLocalDateTime().date();
      dayStart = day.startOfDay().toMSecsSinceEpoch() * 1000;
      dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch() * 1000;
    }
    days.push_back(day);
  }
  for (qsizetype i = 0; i < count; ++i) {
    const ChatEntry& e = view.entries[i];
    const ChatEntry* prev = i > 0 ? &view.entries[i - 1] : nullptr;
    const ChatEntry* next = i + 1 < count ? &view.entries[i + 1] : nullptr;
    const size_t at = static_cast<size_t>(i);
    const bool newDay = prev == nullptr || days[at] != days[at - 1];
    if (newDay)
      rows.append(ChatRow{.kind = ChatRow::Kind::day, .day = e.createdAt});
    const bool showSender = !e.mine && (newDay || prev->senderId != e.senderId);
    const bool runGoesOn = e.status == ChatEntryStatus::delivered && next != nullptr &&
                           next->senderId == e.senderId && days[at + 1] == days[at];
    rows.append(ChatRow{
        .kind = ChatRow::Kind::message, .entry = e, .showSender = showSender, .showMeta = !runGoesOn});
  }
  return rows;
}

}  // namespace larkspan
