#pragma once

#include "features/chat/domain/chat_repository.h"

namespace larkspan {

// A base for test doubles of the chat's write side: the reads answer nothing.
class WriteOnlyChatRepository : public ChatRepository {
 public:
  state::Stream<QList<ChatMessage>> watchLatest(QString) override {
    return state::Stream<QList<ChatMessage>>::never();
  }
  QCoro::Task<QList<ChatMessage>> loadBefore(QString, MessageCursor) override { co_return {}; }
  state::Stream<std::optional<ChatMessage>> watchMessage(QString, QString) override {
    return state::Stream<std::optional<ChatMessage>>::never();
  }
  QCoro::Task<void> markRead(QString) override { co_return; }
};

}  // namespace larkspan
