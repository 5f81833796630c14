/*
 * Answers who is signed in and with which token, from nothing, from fixed values or from the app's
 * live token source. The live provider looks its source up again on each uid() or token() call,
 * moves its two signal connections to a replacement and keeps the last uid seen, so a swap that
 * changes the user is reported like a sign-in.
 */
#include "platform/firebase/firestore/api/credentials.h"

#include "platform/firebase/app/id_token_source.h"

#include <QTimer>

namespace fb::firestore {

QCoro::Task<QString> EmptyCredentialsProvider::token(bool) {
  co_return QString();
}

QCoro::Task<QString> StaticCredentialsProvider::token(bool forceRefresh) {
  ++tokenRequests_;
  if (forceRefresh)
    ++forcedRefreshes_;
  // A copy: g++ 12 moves from a member named in co_return, which would empty it for the next call.
  QString token = token_;
  co_return token;
}

void StaticCredentialsProvider::setUser(QString uid, QString token) {
  const bool userChanged = uid != uid_;
  uid_ = std::move(uid);
  token_ = std::move(token);
  if (listener_)
    listener_(userChanged);
}

IdTokenCredentialsProvider::IdTokenCredentialsProvider(std::function<IdTokenSource*()> resolve)
    : resolve_(std::move(resolve)) {
  refreshSource();
}

IdTokenCredentialsProvider::~IdTokenCredentialsProvider() {
  // The connected lambdas capture this and have no context object, so Qt would go on calling them
  // after the provider is gone.
  QObject::disconnect(userConnection_);
  QObject::disconnect(tokenConnection_);
}

IdTokenSource* IdTokenCredentialsProvider::source() const {
  const_cast<IdTokenCredentialsProvider*>(this)->refreshSource();
  return source_.data();
}

void IdTokenCredentialsProvider::refreshSource() {
  IdTokenSource* current = resolve_ ? resolve_() : nullptr;
  if (current == source_.data())
    return;
  QObject::disconnect(userConnection_);
  QObject::disconnect(tokenConnection_);
  source_ = current;
  if (current) {
    userConnection_ = QObject::connect(current, &IdTokenSource::userChanged, [this](const QString& uid) {
      lastUid_ = uid;
      if (listener_)
        listener_(true);
    });
    tokenConnection_ = QObject::connect(current, &IdTokenSource::idTokenChanged, [this] {
      if (listener_)
        listener_(false);
    });
  }
  const QString uid = current ? current->currentUid() : QString();
  // Going from no source to one signed in as "u1" moves lastUid_ from empty to "u1" and gives one
  // report; swapping to a source with the same uid gives none.
  if (uid != lastUid_) {
    lastUid_ = uid;
    // Told on a later turn: this runs inside uid() and token(), whose callers must not see the client
    // rebuilt.
    QTimer::singleShot(0, [live = lifetime_.liveness(), this] {
      if (live && listener_)
        listener_(true);
    });
  }
}

QString IdTokenCredentialsProvider::uid() const {
  IdTokenSource* s = source();
  return s ? s->currentUid() : QString();
}

QCoro::Task<QString> IdTokenCredentialsProvider::token(bool forceRefresh) {
  QPointer<IdTokenSource> s = source();
  if (!s)
    co_return QString();
  QString token = co_await s->idToken(forceRefresh);
  co_return token;
}

}  // namespace fb::firestore
