#pragma once

// Test-side access to the local backend that the CTest fixture "local_backend" runs: its configuration, plain
// HTTP exchanges with the emulators (bounded in time, to 127.0.0.1 only), accounts, callable functions and a
// wipe of all data. For integration tests only; the product's own clients live under core/ and platform/.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

namespace larkspan::testing {

struct Header {
  QByteArray name;
  QByteArray value;
};
using Headers = std::vector<Header>;

inline Headers operator+(Headers first, const Headers& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  Headers headers;
  QByteArray body;
  std::chrono::milliseconds timeout{15000};
};

struct HttpReply {
  int status = 0;  // 0 when no reply arrived (refused, reset, timed out); `error` says why
  QByteArray body;
  Headers headers;
  QString error;

  // The value of a response header, matched without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const;
  // The body as a JSON object; empty when it is not one.
  QJsonObject json() const;
};

struct Account {
  QString uid;
  QString idToken;
};

struct ScriptRun {
  int exitCode = -1;  // -1 when the script did not finish in time or did not start
  QString output;     // standard output and error, interleaved
};

class LocalBackend {
 public:
  // The instance named by LARKSPAN_BACKEND_CONFIG, as the fixture sets it.
  LocalBackend();
  explicit LocalBackend(const QString& configFile);

  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;

  bool valid() const { return !config_.isEmpty(); }
  const QString& configFile() const { return configFile_; }
  QJsonObject config() const { return config_; }
  QString projectId() const;
  QString region() const;
  QString bucket() const;
  int port(const QString& name) const;

  QUrl authUrl(const QString& path) const;                 // path after the host, e.g. "/identitytoolkit..."
  QUrl documentUrl(const QString& documentPath) const;     // Firestore REST address of a document
  QUrl functionUrl(const QString& name) const;             // the callable's address in the configured region
  QUrl storageObjectUrl(const QString& objectName) const;  // /v0/b/{bucket}/o/{name as one segment}
  QUrl storageUploadUrl(const QString& objectName) const;  // /v0/b/{bucket}/o?name=...

  QCoro::Task<HttpReply> send(HttpRequest request);
  QCoro::Task<HttpReply> postJson(const QUrl& url, const QJsonValue& body, Headers headers = {});

  // A new e-mail and password account; its uid and ID token.
  QCoro::Task<Account> signUp(const QString& email, const QString& password);
  // A password sign-in; its ID token carries the account's state as it is now.
  QCoro::Task<Account> signIn(const QString& email, const QString& password);
  // A member as joining leaves one: a verified address, the account record, a profile named `name`; signed in
  // again so that the token carries the verification. Throws when a step is refused.
  QCoro::Task<Account> verifiedMember(const QString& email, const QString& password, const QString& name);
  // Writes a whole document as the owner (rules do not apply); `fields` in the REST form (see `fields`
  // below). Throws when the write is refused.
  QCoro::Task<void> writeDocument(const QString& documentPath, const QJsonObject& fields);
  // A callable function, sent as the client sends it: {"data": data}, bearer token when given.
  QCoro::Task<HttpReply> call(const QString& name, const QJsonValue& data,
                              std::optional<QString> idToken = {});
  // Empties Firestore, Authentication and storage.
  QCoro::Task<bool> wipe();

  // Runs scripts/backend with this instance's configuration and scratch folder, within the time limit.
  ScriptRun runScript(const QStringList& arguments,
                      std::chrono::milliseconds timeout = std::chrono::minutes(3),
                      const QString& configFile = {}, const QString& stateDir = {}) const;

  static Headers owner() { return {Header{"Authorization", "Bearer owner"}}; }

 private:
  QString configFile_;
  QJsonObject config_;
  QNetworkAccessManager network_;
};

// Document field values in the database's REST form.
namespace fields {
inline QJsonObject text(const QString& v) {
  return {{"stringValue", v}};
}
inline QJsonObject number(qint64 v) {
  return {{"integerValue", QString::number(v)}};
}
inline QJsonObject flag(bool v) {
  return {{"booleanValue", v}};
}
inline QJsonObject none() {
  return {{"nullValue", QJsonValue::Null}};
}
// The time `secondsAgo` before now.
QJsonObject timeAgo(qint64 secondsAgo);
inline QJsonObject now() {
  return timeAgo(0);
}
}  // namespace fields

}  // namespace larkspan::testing
