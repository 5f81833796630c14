// The update feed reader on any text, for a hosted (https) and a local (http on loopback) feed: a release is
// read only with an installer address on the feed's own scheme, host and port.

#include "core/desktop/desktop_updates.h"
#include "fuzz/support/check.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DesktopUpdateConfig kFeeds[] = {
      desktopUpdateFeed(QUrl(QStringLiteral("https://storage.example.test")), QStringLiteral("lark"),
                        QStringLiteral("Brightholm"), 10),
      desktopUpdateFeed(QUrl(QStringLiteral("http://127.0.0.1:18409")), QStringLiteral("lark"),
                        QStringLiteral("Brightholm"), 10),
  };
  if (size == 0)
    return 0;
  const DesktopUpdateConfig& config = kFeeds[data[0] % 2];
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  if (const std::optional<DesktopRelease> release = DesktopRelease::fromJson(text, config)) {
    FUZZ_CHECK(release->url.scheme() == config.feed.scheme());
    FUZZ_CHECK(release->url.host().compare(config.feed.host(), Qt::CaseInsensitive) == 0);
    FUZZ_CHECK(release->url.port() == config.feed.port());
    FUZZ_CHECK(release->url.path().startsWith(config.downloadFolder));
    FUZZ_CHECK(release->sha256.size() == 64);
  }
  isAcceptedInstallerUrl(text, config);
  return 0;
}
