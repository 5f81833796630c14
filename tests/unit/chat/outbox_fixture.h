/*
 * Gives the outbox tests shared ids, sample operations, a fixed key protection and a way to wait
 * for work on another thread. Tests build operations with textMessage, open a store with
 * readyProtection and wait for a condition with pumpUntil.
 */
#pragma once

#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/message_key_protection.h"
#include "features/chat/data/outbox_database.h"
#include "features/chat/domain/chat_operation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace larkspan::testing {

inline const QString kProject = QStringLiteral("demo-larkspan");
inline const QString kUid = QStringLiteral("member1");

// A 20-character client id made from a short tag, so tests read well: id("a") = "aaaaaaaaaaaaaaaaaaaa".
inline QString id(const QString& tag) {
  // The tag must not be empty, as the loop ends by adding to the string. Longer tags repeat whole
  // and are cut: "mu" comes ten times.
  QString out;
  while (out.size() < 20)
    out += tag;
  return out.left(20);
}

inline ChatOperation textMessage(const QString& circle, const QString& tag, const QString& text,
                                 bool encrypt = false) {
  // One tag serves as message id and operation id, so tests can look a row up by either.
  ChatOperation op;
  op.projectId = kProject;
  op.uid = kUid;
  op.circleId = circle;
  op.messageId = id(tag);
  op.operationId = id(tag);
  op.kind = ChatOperationKind::create;
  op.text = text;
  if (encrypt) {
    // The clear text stays in the operation beside the sealed one; keeping it out of the file is
    // left to the store.
    const EncryptedChatText sealed = ChatTextCrypto::encrypt(circle, op.messageId, kProject, 0, kUid, text);
    op.encryptedText = sealed.encryptedText;
    op.encryptionNonce = sealed.encryptionNonce;
    op.encryptionMac = sealed.encryptionMac;
    op.encryptionKey = sealed.key;
  }
  return op;
}

inline std::shared_ptr<const MessageKeyProtection> testProtection() {
  // One instance with one fixed key, so a store opened later in a test can read keys written
  // earlier.
  static const auto protection = std::make_shared<WrappedKeyProtection>(QByteArray(32, '\x5a'));
  return protection;
}

inline OutboxDatabase::ProtectionSource readyProtection(
    std::shared_ptr<const MessageKeyProtection> p = testProtection()) {
  return [p]() -> QCoro::Task<std::shared_ptr<const MessageKeyProtection>> { co_return p; };
}

// Lets queued results of the database worker and Qt's posted events run until `done` holds (or 10 s pass).
inline bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {}) {
  // Real time, apart from any fake scheduler. `done` is checked before the deadline, so a
  // condition that holds at last still counts.
  QDeadlineTimer deadline(10'000);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (step)
      step();
    QThread::usleep(200);
  }
  return true;
}

}  // namespace larkspan::testing
