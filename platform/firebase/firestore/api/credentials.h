#pragma once

#include "platform/base/liveness.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace fb {
class IdTokenSource;
}

namespace fb::firestore {

// The signed-in user as the document database needs it: the uid scopes the local cache, the ID token goes
// with every call. The client's thread only.
class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  // Empty while nobody is signed in.
  virtual QString uid() const = 0;
  // The current ID token (empty when signed out); forceRefresh asks the auth service for a new one. Throws
  // fb::Exception when no token can be had (the call then fails as unavailable or unauthenticated).
  virtual QCoro::Task<QString> token(bool forceRefresh) = 0;
  // Called after the user changed (userChanged) or only their token did.
  virtual void setChangeListener(std::function<void(bool userChanged)> listener) = 0;
};

// Nobody signed in, ever: calls go without credentials (rules see an unauthenticated request).
class EmptyCredentialsProvider final : public CredentialsProvider {
 public:
  QString uid() const override { return {}; }
  QCoro::Task<QString> token(bool) override;
  void setChangeListener(std::function<void(bool)>) override {}
};

// A fixed user and token, for tests and tools. setUser simulates sign-in, sign-out and token refresh.
class StaticCredentialsProvider final : public CredentialsProvider {
 public:
  StaticCredentialsProvider(QString uid = {}, QString token = {})
      : uid_(std::move(uid)), token_(std::move(token)) {}
  QString uid() const override { return uid_; }
  QCoro::Task<QString> token(bool forceRefresh) override;
  void setChangeListener(std::function<void(bool)> listener) override { listener_ = std::move(listener); }
  void setUser(QString uid, QString token);
  int tokenRequests() const { return tokenRequests_; }
  int forcedRefreshes() const { return forcedRefreshes_; }

 private:
  QString uid_;
  QString token_;
  std::function<void(bool)> listener_;
  int tokenRequests_ = 0;
  int forcedRefreshes_ = 0;
};

// The app's authentication instance through fb::IdTokenSource, looked up at every use so that the instance
// may be made after the database (and replaced). Signed out while there is none.
class IdTokenCredentialsProvider final : public CredentialsProvider {
 public:
  explicit IdTokenCredentialsProvider(std::function<IdTokenSource*()> resolve);
  ~IdTokenCredentialsProvider() override;
  QString uid() const override;
  QCoro::Task<QString> token(bool forceRefresh) override;
  void setChangeListener(std::function<void(bool)> listener) override { listener_ = std::move(listener); }
  // Looks for a new or replaced source and follows its changes; reports a change of user it implies.
  void refreshSource();

 private:
  IdTokenSource* source() const;

  std::function<IdTokenSource*()> resolve_;
  QPointer<IdTokenSource> source_;
  std::function<void(bool)> listener_;
  QMetaObject::Connection userConnection_;
  QMetaObject::Connection tokenConnection_;
  QString lastUid_;
  base::Lifetime lifetime_;  // last, so that it ends first
};

}  // namespace fb::firestore
