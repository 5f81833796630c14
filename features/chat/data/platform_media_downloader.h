#pragma once

#include "features/chat/domain/media_downloader.h"

#include <QUrl>

#include <functional>

namespace larkspan {

// Downloads through the system's handler of the address (normally the web browser).
class PlatformMediaDownloader final : public MediaDownloader {
 public:
  // Opens an address in another application; its answer is whether that worked.
  using Launch = std::function<QCoro::Task<bool>(QUrl)>;

  explicit PlatformMediaDownloader(Launch launch);
  QCoro::Task<bool> open(QString address) override;

 private:
  Launch launch_;
};

}  // namespace larkspan
