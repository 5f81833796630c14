#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

namespace fb {

// The signed-in user's ID token as the document database and the system's REST clients need it. Implemented
// by fb::auth::Auth; reach it through App::idTokenSource() or hold the Auth instance. UI thread only.
//
// Stable contract:
//  - currentUid(): the signed-in user's uid, empty when signed out.
//  - idToken(false): the cached token while it stays valid for at least five more minutes, else a refreshed
//  one;
//    idToken(true) always refreshes. Concurrent callers share one refresh. Completes with an empty text when
//    nobody is signed in, or when the user signed out or changed while the refresh ran. Fails with
//    fb::Exception (plugin "auth", codes such as "network-request-failed", "user-token-expired",
//    "user-disabled") when the refresh fails; a refresh token the server rejects also signs the user out.
//  - userChanged(uid): sign-in, sign-out (uid empty) or a switch of account; emitted after currentUid()
//  changed.
//  - idTokenChanged(): a new token exists (sign-in, refresh, re-authentication, link) or none (sign-out);
//  emitted
//    after userChanged when both happen. Carries no token: call idToken().
class IdTokenSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual QString currentUid() const = 0;
  virtual QCoro::Task<QString> idToken(bool forceRefresh = false) = 0;

 signals:
  void userChanged(const QString& uid);
  void idTokenChanged();
};

}  // namespace fb
