#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace larkspan {

// Hands a download address to the system, which fetches the file in another application.
class MediaDownloader {
 public:
  virtual ~MediaDownloader() = default;
  // True when the system took the address; never fails.
  virtual QCoro::Task<bool> open(QString address) = 0;
};

}  // namespace larkspan
