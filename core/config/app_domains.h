#pragma once

#include <QString>

namespace larkspan {

// The domains this build was configured with.
struct AppDomains {
  // The domain that serves the app's web pages and invite links ("larkspan.app").
  static QString webDomain();
  // The domain under which hosted callable functions are served: "<region>-<project id>.<domain>".
  static QString functionsDomain();

  // "https://<web domain>/invite/<token>", the token percent-encoded as one path segment.
  static QString inviteLink(const QString& token);
  // The same on a given domain.
  static QString inviteLink(const QString& token, const QString& domain);
};

}  // namespace larkspan
