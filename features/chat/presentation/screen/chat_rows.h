#pragma once

#include "features/chat/domain/chat_entry.h"
#include "features/chat/domain/chat_view.h"

#include <QList>
#include <QString>

namespace larkspan {

// One row of the conversation list: the older-history control, a day separator or a message.
struct ChatRow {
  enum class Kind { older, day, message };

  Kind kind = Kind::message;
  bool loadingMore = false;  // older
  DateTime day;              // day: the created time of the day's first entry
  ChatEntry entry;           // message
  bool showSender = false;
  bool showMeta = false;

  // Stable across rebuilds, so a row keeps its widget while it stays in view.
  QString key() const;

  friend bool operator==(const ChatRow&, const ChatRow&) = default;
};

// The rows of a view, oldest first, in one pass over its entries: the older control first when more history
// may exist or is being read, a day separator before each local day's first entry, the sender's name at the
// start of each run of someone else's messages, and the time line under the last message of each delivered
// run by one sender on one day and under every message not yet delivered.
QList<ChatRow> chatRows(const ChatView& view);

}  // namespace larkspan
