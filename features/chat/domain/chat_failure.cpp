/*
 * Builds chat failures, pairing each fixed sentence with a kind, and converts kinds to names and
 * back. The constructor puts the kind's name into the text it hands to the base class. Since names
 * are also stored, the two conversions have to stay in step.
 */
#include "features/chat/domain/chat_failure.h"

namespace larkspan {

// Outbox rows hold these names, so changing one leaves rows already stored with a name that no
// longer reads back.
QString chatFailureKindName(ChatFailureKind kind) {
  switch (kind) {
    case ChatFailureKind::invalid:
      return QStringLiteral("invalid");
    case ChatFailureKind::conflict:
      return QStringLiteral("conflict");
    case ChatFailureKind::noAccess:
      return QStringLiteral("noAccess");
    case ChatFailureKind::network:
      return QStringLiteral("network");
    case ChatFailureKind::unknown:
      return QStringLiteral("unknown");
    case ChatFailureKind::accountChanged:
      return QStringLiteral("accountChanged");
  }
  // Reached only by a value outside the enum. Having no default case lets the compiler warn when a
  // new kind is not handled.
  return {};
}

// Compares with the names made above, exactly and with case: "noAccess" is found, "noaccess" gives
// none. A new kind must join this list too, or it could be written but not read back.
std::optional<ChatFailureKind> chatFailureKindFromName(const QString& name) {
  for (auto kind : {ChatFailureKind::invalid, ChatFailureKind::conflict, ChatFailureKind::noAccess,
                    ChatFailureKind::network, ChatFailureKind::unknown, ChatFailureKind::accountChanged})
    if (chatFailureKindName(kind) == name)
      return kind;
  return std::nullopt;
}

// The base class gets the plain sentence and a second text with the kind in front, such as
// "network: Waiting for a connection." It is not explicit, which the braced returns below rely on.
ChatFailure::ChatFailure(ChatFailureKind kind, const QString& message)
    : base::Failure(message, chatFailureKindName(kind) + QStringLiteral(": ") + message), kind_(kind) {}

ChatFailure ChatFailure::messageCannotBeSent() {
  return {ChatFailureKind::invalid, QStringLiteral("This message cannot be sent. Review it and try again.")};
}
ChatFailure ChatFailure::itemCannotBeSent() {
  return {ChatFailureKind::invalid, QStringLiteral("This item cannot be sent. Choose it again.")};
}
// Used by the upload when it is given neither bytes nor a path; a path that cannot be opened gives
// fileUnreadable() instead.
ChatFailure ChatFailure::fileMissing() {
  return {ChatFailureKind::invalid,
          QStringLiteral("That file is no longer on this device. Choose it again.")};
}
ChatFailure ChatFailure::fileEmpty() {
  return {ChatFailureKind::invalid, QStringLiteral("That file is empty. Choose another file.")};
}
// Covers a size that differs from the expected one as well as a file that ends early during the
// upload.
ChatFailure ChatFailure::fileChanged() {
  return {ChatFailureKind::invalid, QStringLiteral("That file changed while sending. Choose it again.")};
}
ChatFailure ChatFailure::fileUnreadable() {
  return {ChatFailureKind::invalid, QStringLiteral("That file could not be read. Choose it again.")};
}
ChatFailure ChatFailure::savedRequestIdUsed() {
  return {ChatFailureKind::conflict, QStringLiteral("This saved request id has already been used.")};
}
ChatFailure ChatFailure::messageIdTaken() {
  return {ChatFailureKind::conflict,
          QStringLiteral("A message already uses this id. Review it before sending again.")};
}
ChatFailure ChatFailure::changedElsewhere() {
  return {ChatFailureKind::conflict,
          QStringLiteral("This message changed on another device. Review its current version.")};
}
ChatFailure ChatFailure::requestIdUsed() {
  return {ChatFailureKind::conflict,
          QStringLiteral("This request id has already been used. Review the current message.")};
}
ChatFailure ChatFailure::noAccess() {
  return {ChatFailureKind::noAccess, QStringLiteral("You no longer have access to send in this circle.")};
}
ChatFailure ChatFailure::waitingForConnection() {
  return {ChatFailureKind::network, QStringLiteral("Waiting for a connection.")};
}
// Has the same sentence as sendFailed() but another kind, so code must tell them apart by kind(),
// not by message.
ChatFailure ChatFailure::sendTimedOut() {
  return {ChatFailureKind::network, QStringLiteral("The message could not be sent. Try again.")};
}
ChatFailure ChatFailure::couldNotSendYet() {
  return {ChatFailureKind::unknown, QStringLiteral("Could not send yet. You can try again.")};
}
ChatFailure ChatFailure::encryptionUnavailable() {
  return {ChatFailureKind::unknown, QStringLiteral("Message encryption is unavailable. Try again later.")};
}
ChatFailure ChatFailure::sendFailed() {
  return {ChatFailureKind::unknown, QStringLiteral("The message could not be sent. Try again.")};
}
ChatFailure ChatFailure::wrongAccount() {
  return {ChatFailureKind::accountChanged, QStringLiteral("Sign in to the account that wrote this message.")};
}
ChatFailure ChatFailure::accountChanged() {
  return {ChatFailureKind::accountChanged, QStringLiteral("The account changed.")};
}

}  // namespace larkspan
