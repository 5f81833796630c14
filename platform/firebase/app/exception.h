#pragma once

#include "platform/base/failure.h"

#include <QString>

namespace fb {

// The backend client's general failure: which service raised it ("core", "auth", "storage" ...), a stable
// code in lower case with "-" ("duplicate-app", "network-request-failed", "object-not-found") and a message
// for diagnosis. Callers branch on plugin() and code(), never on the message. Messages never hold a token or
// a password. what() is "[plugin/code] message".
class Exception : public base::Failure {
 public:
  Exception(QString plugin, QString code, QString message);

  const QString& plugin() const { return plugin_; }
  const QString& code() const { return code_; }

 private:
  QString plugin_;
  QString code_;
};

}  // namespace fb
