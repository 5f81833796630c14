#include "core/config/app_domains.h"

#include "core/config/app_config.h"

#include <QUrl>

namespace larkspan {

QString AppDomains::webDomain() {
  return QStringLiteral(LARKSPAN_WEB_DOMAIN);
}

QString AppDomains::functionsDomain() {
  return QStringLiteral(LARKSPAN_FUNCTIONS_DOMAIN);
}

QString AppDomains::inviteLink(const QString& token) {
  return inviteLink(token, webDomain());
}

QString AppDomains::inviteLink(const QString& token, const QString& domain) {
  // toPercentEncoding leaves only the unreserved characters, so "/", "?" and "#" in a token cannot leave its
  // segment.
  return QStringLiteral("https://") + domain + QStringLiteral("/invite/") +
         QString::fromLatin1(QUrl::toPercentEncoding(token));
}

}  // namespace larkspan
