#include "features/chat/presentation/screen/chat_rows.h"

namespace larkspan {

namespace {

bool sameLocalDay(const DateTime& a, const DateTime& b) {
  return a.toLocalDateTime().date() == b.toLocalDateTime().date();
}

}  // namespace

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
  for (qsizetype i = 0; i < count; ++i) {
    const ChatEntry& e = view.entries[i];
    const ChatEntry* prev = i > 0 ? &view.entries[i - 1] : nullptr;
    const ChatEntry* next = i + 1 < count ? &view.entries[i + 1] : nullptr;
    const bool newDay = prev == nullptr || !sameLocalDay(e.createdAt, prev->createdAt);
    if (newDay)
      rows.append(ChatRow{.kind = ChatRow::Kind::day, .day = e.createdAt});
    const bool showSender = !e.mine && (newDay || prev->senderId != e.senderId);
    const bool runGoesOn = e.status == ChatEntryStatus::delivered && next != nullptr &&
                           next->senderId == e.senderId && sameLocalDay(next->createdAt, e.createdAt);
    rows.append(ChatRow{
        .kind = ChatRow::Kind::message, .entry = e, .showSender = showSender, .showMeta = !runGoesOn});
  }
  return rows;
}

}  // namespace larkspan
