// The conversation's rows: older control, day separators, sender names and time lines, as tables of entries.
#include "features/chat/presentation/screen/chat_rows.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

// Local noon of a day in December plus minutes, so day boundaries are the local calendar's.
DateTime at(int day, int minutes = 0) {
  return DateTime::fromQDateTime(QDateTime(QDate(2026, 12, day), QTime(12, 0)).addSecs(minutes * 60));
}

// Local midnight at the start of a day in December, in microseconds since the epoch.
int64_t midnight(int day) {
  return QDate(2026, 12, day).startOfDay().toMSecsSinceEpoch() * 1000;
}

DateTime atMicros(int64_t micros) {
  return DateTime::fromMicrosSinceEpoch(micros);
}

ChatEntry e(const QString& id, std::optional<QString> sender, DateTime when, bool mine = false,
            ChatEntryStatus status = ChatEntryStatus::delivered) {
  return ChatEntry{.id = id,
                   .senderId = sender,
                   .text = id,
                   .createdAt = when,
                   .status = status,
                   .mine = mine,
                   .onServer = status == ChatEntryStatus::delivered};
}

// One letter per row: O older (o while loading), D day, then for a message its id, "+s" when the sender
// shows, "+m" when the time line shows.
QStringList shape(const QList<ChatRow>& rows) {
  QStringList out;
  for (const ChatRow& r : rows) {
    switch (r.kind) {
      case ChatRow::Kind::older:
        out << (r.loadingMore ? "o" : "O");
        break;
      case ChatRow::Kind::day:
        out << "D";
        break;
      case ChatRow::Kind::message:
        out << r.entry.id + (r.showSender ? "+s" : "") + (r.showMeta ? "+m" : "");
        break;
    }
  }
  return out;
}

struct RowsCase {
  const char* name;
  ChatView view;
  QStringList expected;
};

TEST(ChatRows, Table) {
  const QString ann = "ann", bo = "bo", me = "me";
  const std::vector<RowsCase> cases{
      {"empty, nothing older", ChatView{}, {}},
      {"no entries but older history", ChatView{.hasMore = true}, {"O"}},
      {"loading older", ChatView{.entries = {e("a", ann, at(1))}, .loadingMore = true}, {"o", "D", "a+s+m"}},
      {"one sender's run on one day: name once, time line last",
       ChatView{.entries = {e("a", ann, at(1)), e("b", ann, at(1, 1))}},
       {"D", "a+s", "b+m"}},
      {"the next day: separator, name and time line again",
       ChatView{.entries = {e("a", ann, at(1)), e("b", ann, at(1, 1)), e("c", ann, at(2))}},
       {"D", "a+s", "b+m", "D", "c+s+m"}},
      {"another sender starts a run",
       ChatView{.entries = {e("a", ann, at(1)), e("b", bo, at(1, 1))}},
       {"D", "a+s+m", "b+s+m"}},
      {"own messages never show a name",
       ChatView{.entries = {e("a", me, at(1), true), e("b", me, at(1, 1), true)}},
       {"D", "a", "b+m"}},
      {"a queued message shows its time line inside a run",
       ChatView{.entries = {e("a", me, at(1), true, ChatEntryStatus::queued), e("b", me, at(1, 1), true)}},
       {"D", "a+m", "b+m"}},
      {"a former member's run (no sender id) holds together",
       ChatView{.entries = {e("a", std::nullopt, at(1)), e("b", std::nullopt, at(1, 1))}},
       {"D", "a+s", "b+m"}},
      {"the last microsecond of a day and local midnight fall on two days",
       ChatView{.entries = {e("a", ann, atMicros(midnight(2) - 1)), e("b", ann, atMicros(midnight(2))),
                            e("c", ann, atMicros(midnight(3) - 1))}},
       {"D", "a+s+m", "D", "b+s", "c+m"}},
      {"entries out of time order still get their own days",
       ChatView{.entries = {e("a", ann, at(2)), e("b", ann, at(1)), e("c", ann, at(2, 1))}},
       {"D", "a+s+m", "D", "b+s+m", "D", "c+s+m"}},
  };
  for (const RowsCase& c : cases)
    EXPECT_EQ(shape(chatRows(c.view)), c.expected) << c.name;
}

TEST(ChatRows, KeysStayWithTheirRows) {
  const ChatView view{.entries = {e("a", "ann", at(1)), e("b", "ann", at(2))}, .hasMore = true};
  QStringList keys;
  for (const ChatRow& r : chatRows(view))
    keys << r.key();
  EXPECT_EQ(keys, (QStringList{"older", "day-2026-12-01", "message-a", "day-2026-12-02", "message-b"}));
}

}  // namespace
}  // namespace larkspan
