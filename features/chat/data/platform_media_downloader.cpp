/*
 * Hands a valid address with a scheme to the injected launcher, and answers false when the check
 * fails, no launcher is set or it throws.
 */
#include "features/chat/data/platform_media_downloader.h"

namespace larkspan {

PlatformMediaDownloader::PlatformMediaDownloader(Launch launch) : launch_(std::move(launch)) {}

QCoro::Task<bool> PlatformMediaDownloader::open(QString address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || !launch_)
    co_return false;
  bool launched = false;
  try {
    launched = co_await launch_(url);
  } catch (...) {
    launched = false;
  }
  co_return launched;
}

}  // namespace larkspan
