#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace fb {

// The backend client's general failure: which service raised it ("core", "auth", "storage" ...), a stable
// code in lower case with "-" ("duplicate-app", "network-request-failed", "object-not-found") and a message
// for diagnosis. Callers branch on plugin() and code(), never on the message. Messages never hold a token or
// a password.
class Exception : public std::exception {
 public:
  Exception(QString plugin, QString code, QString message);

  const QString& plugin() const { return plugin_; }
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }

  // "[plugin/code] message", UTF-8.
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString plugin_;
  QString code_;
  QString message_;
  QByteArray what_;
};

}  // namespace fb
