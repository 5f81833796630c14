#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace larkspan {

// What became of a share. Where the computer has no share sheet, a shared text is copied and an exported file
// saved; message then says so, for the caller to show.
enum class ShareStatus { shared, copied, saved, dismissed };

struct ShareResult {
  ShareStatus status = ShareStatus::shared;
  QString message;

  friend bool operator==(const ShareResult&, const ShareResult&) = default;
};

// A share that the platform could not carry out (the file could not be written, for instance).
class ShareException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// Sharing, exporting and copying. Each operation completes when the platform's call returns; its failures
// reach the caller unchanged. UI thread only.
class ShareService {
 public:
  virtual ~ShareService() = default;

  // The text with a subject, through the system share sheet.
  virtual QCoro::Task<ShareResult> shareText(QString subject, QString text) = 0;
  // One file made from the bytes in memory, with that name and MIME type.
  virtual QCoro::Task<ShareResult> exportFile(QByteArray bytes, QString fileName, QString mimeType) = 0;
  // The text on the system clipboard as plain text.
  virtual QCoro::Task<void> copyText(QString text) = 0;
};

}  // namespace larkspan
