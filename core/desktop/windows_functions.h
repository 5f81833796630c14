#pragma once

#include "platform/firebase/app/app.h"
#include "platform/firebase/app/exception.h"

#include <qcoro/qcorotask.h>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace larkspan {

// The signed-in user's ID token, or an empty text when nobody is signed in. A failure of the source reaches
// the caller of the operation that asked unchanged.
using IdTokenFunction = std::function<QCoro::Task<QString>()>;

// A refused or failed callable function: code in lower case with "-" ("invalid-argument",
// "deadline-exceeded"), the backend's message or a fixed one, and the backend's details (undefined when
// none). plugin() is "functions".
class WindowsFunctionsException : public fb::Exception {
 public:
  WindowsFunctionsException(QString code, QString message, QJsonValue details = QJsonValue::Undefined);

  const QJsonValue& details() const { return details_; }
  // details.reason when the details are an object holding a text there; empty otherwise.
  QString reason() const;

 private:
  QJsonValue details_;
};

// A reply whose body cannot be read: its bytes are not valid in the charset it names, or its error's message
// is neither text nor absent. Not a refusal of the backend, so not a WindowsFunctionsException.
class CallableReplyFormatError : public base::Failure {
 public:
  using base::Failure::Failure;
};

// Where callable functions are served. With an emulator host the functions emulator's form
// "http://<host>/<project id>/<region>/<name>"; without one the hosted form
// "https://<region>-<project id>.<domain>/<name>".
struct FunctionsHost {
  QString domain;
  QString emulatorHost;

  // The configured functions domain with the app's functions emulator, if it has one.
  static FunctionsHost forEndpoints(const fb::ServiceEndpoints& endpoints);

  friend bool operator==(const FunctionsHost&, const FunctionsHost&) = default;
};

struct HttpsCallableOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  bool limitedUseAppCheckToken = false;  // kept for the callers' sake; no attestation is sent
};

class WindowsCallable;

struct WindowsFunctionsOptions {
  std::shared_ptr<fb::App> app;
  // The HTTP client the calls share; a new one when none is given. Never closed while an instance holds it.
  std::shared_ptr<QNetworkAccessManager> network;
  QString region = QStringLiteral("us-central1");
  // Where functions are served; the app's endpoints (or the built-in ones) when not given.
  std::optional<FunctionsHost> host;
};

// The callable-functions instance of one app and region: each call is one HTTPS POST of {"data": arguments}
// with the signed-in user's ID token as a bearer token. Holds no state beyond its fields; calls share its
// HTTP client and may run at once. UI thread only.
class WindowsFunctions : public std::enable_shared_from_this<WindowsFunctions> {
 public:
  using Options = WindowsFunctionsOptions;

  static std::shared_ptr<WindowsFunctions> create(IdTokenFunction tokens, QString projectId,
                                                  Options options = {});

  // What the backend client asks for when a callable-functions instance of an app and region is used: a new
  // instance with the app's project id and host, sharing this one's token source and HTTP client.
  std::shared_ptr<WindowsFunctions> delegateFor(std::shared_ptr<fb::App> app, QString region) const;

  WindowsCallable httpsCallable(QString name, std::optional<HttpsCallableOptions> options = {}) const;

  // The function's HTTPS address (or the emulator's, see FunctionsHost).
  QUrl endpoint(const QString& name) const;

  const std::shared_ptr<fb::App>& app() const { return app_; }
  const QString& region() const { return region_; }
  const QString& projectId() const { return projectId_; }
  const FunctionsHost& host() const { return host_; }
  const std::shared_ptr<QNetworkAccessManager>& network() const { return network_; }
  const IdTokenFunction& tokens() const { return tokens_; }

 private:
  struct Private {};

 public:
  WindowsFunctions(Private, IdTokenFunction tokens, QString projectId, Options options);

 private:
  IdTokenFunction tokens_;
  QString projectId_;
  std::shared_ptr<fb::App> app_;
  std::shared_ptr<QNetworkAccessManager> network_;
  QString region_;
  FunctionsHost host_;
};

// One callable function. Cheap to copy; keeps nothing between calls.
class WindowsCallable {
 public:
  WindowsCallable(std::shared_ptr<const WindowsFunctions> functions, QString name,
                  HttpsCallableOptions options);

  // The function's result (null included), or WindowsFunctionsException:
  //  - "invalid-argument" / "The call's arguments cannot be sent." when the arguments have no JSON form
  //    (nothing is sent);
  //  - "deadline-exceeded" / "The call took too long." after the time-out; the late reply is ignored;
  //  - "unavailable" / "Could not reach the server." when no HTTP reply arrived;
  //  - otherwise what decodeCallableResponse makes of the reply. A redirect is not followed: it is a failure.
  // A failure of the token source, and CallableReplyFormatError, pass unchanged.
  //
  // Arguments: null, bool, numbers, text, lists (QVariantList, QStringList, numeric QLists, which travel as
  // plain lists), maps with text keys, and Qt's JSON types. NaN, infinities and every other type have no JSON
  // form.
  QCoro::Task<QJsonValue> call(QVariant arguments = QVariant()) const;

  const QString& name() const { return name_; }
  const HttpsCallableOptions& options() const { return options_; }

 private:
  std::shared_ptr<const WindowsFunctions> functions_;
  QString name_;
  HttpsCallableOptions options_;
};

// The JSON form of a call's arguments, or nullopt when they have none.
std::optional<QJsonValue> callableArgumentsJson(const QVariant& arguments);

// The result of a reply, or WindowsFunctionsException when it holds an error object (whatever the status) or
// is not a 200 with a "result". An empty or non-JSON text counts as no body.
QJsonValue decodeCallableResponse(int httpStatus, const QString& text);

// The failure code: the error's status in lower case with "-" for "_" when it is a non-empty text, else the
// code of the HTTP status.
QString callableCode(const QJsonValue& status, int httpStatus);

}  // namespace larkspan
