#pragma once

#include "platform/base/failure.h"

#include <QString>

#include <optional>

namespace larkspan {

// Stored by name in the outbox row's failure code.
enum class ChatFailureKind { invalid, conflict, noAccess, network, unknown, accountChanged };

QString chatFailureKindName(ChatFailureKind kind);
std::optional<ChatFailureKind> chatFailureKindFromName(const QString& name);

// The failure of chat, media and outbox writes: a kind the delivery worker decides on, and the sentence the
// member reads. The named constructors are the complete set.
class ChatFailure : public base::Failure {
 public:
  ChatFailure(ChatFailureKind kind, const QString& message);

  ChatFailureKind kind() const { return kind_; }

  // invalid
  static ChatFailure messageCannotBeSent();  // breaks the operation rules, or an upload on the write path
  static ChatFailure itemCannotBeSent();     // not an upload, or malformed, on the upload path
  static ChatFailure fileMissing();
  static ChatFailure fileEmpty();
  static ChatFailure fileChanged();
  static ChatFailure fileUnreadable();
  // conflict
  static ChatFailure savedRequestIdUsed();  // the outbox holds another operation under the id
  static ChatFailure messageIdTaken();
  static ChatFailure changedElsewhere();
  static ChatFailure requestIdUsed();  // the backend's record names another operation
  // noAccess
  static ChatFailure noAccess();
  // network
  static ChatFailure waitingForConnection();
  static ChatFailure sendTimedOut();
  // unknown
  static ChatFailure couldNotSendYet();
  static ChatFailure encryptionUnavailable();
  static ChatFailure sendFailed();
  // accountChanged
  static ChatFailure wrongAccount();
  static ChatFailure accountChanged();

 private:
  ChatFailureKind kind_;
};

}  // namespace larkspan
