#pragma once

#include "features/auth/domain/deferred_outbox_purges.h"

namespace larkspan {

// The pending purges in a small file of this installation, one uid per line, replaced whole on each change
// so that a crash mid-write leaves the previous list. A missing file is an empty list.
class FileDeferredOutboxPurges final : public DeferredOutboxPurges {
 public:
  explicit FileDeferredOutboxPurges(QString path);

  // "<application-support folder>/larkspan_pending_purges"
  static QString defaultPath();

  QStringList pending() const override;
  void add(const QString& uid) override;
  void remove(const QString& uid) override;

 private:
  void write(const QStringList& uids);

  QString path_;
};

}  // namespace larkspan
