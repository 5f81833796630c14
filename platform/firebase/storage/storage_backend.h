#pragma once

#include "platform/firebase/storage/metadata.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

namespace fb::storage {

// The storage REST v0 exchanges that Storage builds on: RestStorageBackend over HTTP and
// InMemoryStorageBackend for tests. idToken is the signed-in user's ID token, empty when signed out (then no
// credential is sent). Every operation fails with StorageException. UI thread only.
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  virtual QCoro::Task<FullMetadata> upload(QString bucket, QString path, QByteArray data,
                                           SettableMetadata metadata, QString idToken) = 0;
  virtual QCoro::Task<FullMetadata> metadata(QString bucket, QString path, QString idToken) = 0;
  virtual QCoro::Task<void> remove(QString bucket, QString path, QString idToken) = 0;
};

}  // namespace fb::storage
