/*
 * Decides which return addresses may be opened and builds the one that carries the answer.
 * mcpReturnAddress() checks the address first, then merges its query with the answer's parameters
 * and encodes the result again.
 */
#include "features/mcp/presentation/mcp_return_address.h"

#include <QHostAddress>
#include <QUrlQuery>

#include <utility>
#include <vector>

namespace larkspan {

bool isSafeReturnAddress(const QUrl& address) {
  if (!address.isValid() || address.host().isEmpty())
    return false;
  const QString scheme = address.scheme().toLower();
  if (scheme == QStringLiteral("https"))
    return true;
  if (scheme != QStringLiteral("http"))
    return false;
  const QString host = address.host().toLower();
  if (host == QStringLiteral("localhost"))
    return true;
  // Only a literal IP address parses here. Another host name gives a null address and is refused
  // without a name lookup.
  const QHostAddress ip(host);
  return !ip.isNull() && ip.isLoopback();
}

std::optional<QUrl> mcpReturnAddress(const QString& redirectUri, const QString& state,
                                     const std::optional<QString>& code) {
  // Strict parsing makes a malformed address invalid instead of silently repairing it.
  QUrl address(redirectUri, QUrl::StrictMode);
  if (!isSafeReturnAddress(address))
    return std::nullopt;
  // Names in first-seen order, each with its last value.
  std::vector<std::pair<QString, QString>> parameters;
  const auto set = [&parameters](const QString& name, const QString& value) {
    for (auto& [existing, old] : parameters) {
      if (existing == name) {
        old = value;
        return;
      }
    }
    parameters.emplace_back(name, value);
  };
  // For example, the query "a=1&state=x&a=2" with state "s" and code "c" becomes
  // "a=2&state=s&code=c".
  for (const auto& [name, value] : QUrlQuery(address).queryItems(QUrl::FullyDecoded))
    set(name, value);
  set(QStringLiteral("state"), state);
  if (code) {
    set(QStringLiteral("code"), *code);
  } else {
    set(QStringLiteral("error"), QStringLiteral("access_denied"));
    set(QStringLiteral("error_description"), QStringLiteral("The Larkspan member declined access."));
  }
  // Form encoding: a space is "+", a "+" is "%2B".
  const auto form = [](const QString& text) {
    // The literal "+" is escaped first, so the "+" put in afterwards can only mean a space: "a
    // b+c" becomes "a%20b%2Bc", then "a+b%2Bc".
    return QString::fromUtf8(QUrl::toPercentEncoding(text))
        .replace(QStringLiteral("%20"), QStringLiteral("+"));
  };
  QStringList encoded;
  for (const auto& [name, value] : parameters)
    encoded << form(name) + u'=' + form(value);
  address.setQuery(encoded.join(u'&'), QUrl::StrictMode);
  return address;
}

}  // namespace larkspan
